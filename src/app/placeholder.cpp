// shell placeholder
