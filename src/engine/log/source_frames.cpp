/*
 * Resolves a code address to function names with file:line locations, innermost call first. The
 * address gives a symbol and a source line, then the compile unit gives the scopes around it. The
 * walk goes outward through those scopes: an inlined instance yields one frame and hands its call
 * site on as the next frame's location, and the enclosing subprogram ends the walk. When the walk
 * yields nothing, a single frame carries the symbol with the line or, failing that, the module's
 * name.
 */
#include "engine/log/source_frames.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>

#include <cstdlib>
#include <string_view>
#include <utility>

namespace engine::dwarf {

// The demangler returns a malloc'd buffer, or null on failure, in which case the input name is
// used; freeing null does nothing.
std::string Demangle(const char* name) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && demangled ? demangled : name;
    std::free(demangled);
    // The search resumes behind the inserted short form, so replaced text is not scanned again.
    // `f(std::basic_string_view<char, std::char_traits<char> >)` becomes `f(std::string_view)`.
    for (const auto& [longForm, shortForm] :
         {std::pair<std::string_view, std::string_view>{"std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >", "std::string"},
          {"std::basic_string_view<char, std::char_traits<char> >", "std::string_view"}})
        for (size_t at = out.find(longForm); at != std::string::npos; at = out.find(longForm, at + shortForm.size()))
            out.replace(at, longForm.size(), shortForm);
    return out;
}

namespace {

// The linkage name comes first because it demangles to the qualified name with parameters, while
// DW_AT_name is the bare identifier. The integrating lookup follows abstract-origin and
// specification references, which an inlined instance needs since its own entry usually holds no
// name.
std::string DieFunctionName(Dwarf_Die* die) {
    Dwarf_Attribute attr;
    for (int at : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name})
        if (dwarf_attr_integrate(die, at, &attr))
            if (const char* linkage = dwarf_formstring(&attr)) return Demangle(linkage);
    if (dwarf_attr_integrate(die, DW_AT_name, &attr))
        if (const char* name = dwarf_formstring(&attr)) return name;
    return {};
}

// The compile unit holding `address`. libdw finds it through .debug_aranges, which some compilers
// leave out or leave incomplete (clang): then each unit's own address ranges decide.
Dwarf_Die* CompileUnitAt(Dwfl_Module* module, Dwarf_Addr address, Dwarf_Addr& bias) {
    if (Dwarf_Die* cu = dwfl_module_addrdie(module, address, &bias)) return cu;
    Dwarf_Die* cu = nullptr;
    // DWARF addresses lack the module's load bias, hence the subtraction; the bias is refreshed
    // with each unit. dwarf_haspc returns -1 on error, so the comparison with 1 passes over
    // unreadable units too.
    while ((cu = dwfl_module_nextcu(module, cu, &bias)) != nullptr)
        if (dwarf_haspc(cu, address - bias) == 1) return cu;
    return nullptr;
}

}  // namespace

std::vector<SourceFrame> FramesAt(Dwfl_Module* module, Dwarf_Addr address) {
    if (!module) return {SourceFrame{}};
    std::string symbol, location;
    Dwarf_Addr bias = 0;
    Dwarf_Die* cu = nullptr;
    if (const char* name = dwfl_module_addrname(module, address)) symbol = Demangle(name);
    if (Dwfl_Line* line = dwfl_module_getsrc(module, address)) {
        int lineNo = 0;
        if (const char* file = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr))
            location = std::string(file) + ":" + std::to_string(lineNo);
        // Besides the unit this sets `bias` for the scope lookup. If no unit is found the line is
        // still kept and ends up in the single-frame result.
        cu = dwfl_module_addrdie(module, address, &bias);
    } else if ((cu = CompileUnitAt(module, address, bias)) != nullptr) {
        int lineNo = 0;
        Dwarf_Line* own = dwarf_getsrc_die(cu, address - bias);
        const char* file = own && dwarf_lineno(own, &lineNo) == 0 ? dwarf_linesrc(own, nullptr, nullptr) : nullptr;
        if (file) location = std::string(file) + ":" + std::to_string(lineNo);
    }
    // Without a line there is nothing to put on the innermost frame, so the scope walk is skipped
    // and the module name is used below.
    if (location.empty()) cu = nullptr;
    std::vector<SourceFrame> frames;
    Dwarf_Die* scopes = nullptr;
    int count = cu ? dwarf_getscopes(cu, address - bias, &scopes) : 0;
    // Past an inlined instance that list follows the inlined function's own definition; the
    // callers are the instance's enclosing scopes in the concrete tree.
    for (int i = 0; i < count; ++i) {
        int tag = dwarf_tag(&scopes[i]);
        if (tag == DW_TAG_subprogram) break;
        if (tag != DW_TAG_inlined_subroutine) continue;
        // Copied out because the entry lives in the `scopes` array that is freed before the new
        // list takes its place.
        Dwarf_Die innermost = scopes[i];
        Dwarf_Die* concrete = nullptr;
        int concreteCount = dwarf_getscopes_die(&innermost, &concrete);
        std::free(scopes);
        scopes = concreteCount > 0 ? concrete : nullptr;
        count = concreteCount > 0 ? concreteCount : 0;
        if (concreteCount <= 0) std::free(concrete);
        break;
    }
    // With B inlined into A, B's code at b.h:12 and the call at a.cpp:40, the frames are {B,
    // b.h:12} and then {A, a.cpp:40}.
    for (int i = 0; i < count; ++i) {
        int tag = dwarf_tag(&scopes[i]);
        if (tag != DW_TAG_inlined_subroutine && tag != DW_TAG_subprogram) continue;
        // The outermost function is the symbol's (fully qualified, with its parameters).
        frames.push_back({tag == DW_TAG_subprogram && !symbol.empty() ? symbol : DieFunctionName(&scopes[i]), location});
        if (tag == DW_TAG_subprogram) break;
        // The caller's line: where this instance was inlined.
        Dwarf_Attribute attr;
        Dwarf_Word file = 0, line = 0;
        Dwarf_Files* files = nullptr;
        size_t fileCount = 0;
        const char* fileName = nullptr;
        if (dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_file, &attr), &file) == 0 &&
            dwarf_getsrcfiles(cu, &files, &fileCount) == 0 && file < fileCount)
            fileName = dwarf_filesrc(files, file, nullptr, nullptr);
        dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_line, &attr), &line);
        location = std::string(fileName ? fileName : "??") + ":" + std::to_string(line);
    }
    std::free(scopes);
    if (!frames.empty()) return frames;
    // No debug information for the address: the symbol and the module are all there is.
    if (location.empty()) {
        const char* moduleName = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (moduleName) location = moduleName;
    }
    return {SourceFrame{symbol, location}};
}

}  // namespace engine::dwarf
