// platform placeholder
