/*
 * Reads the small JPEG and PNG files of a folder into a map once, in the constructor, and answers
 * lookups from that map. Find touches no disk, so a file added later is not seen, and the pointer
 * it returns must not outlive the PictureFolder.
 */
#include "PictureFolder.h"

#include <cstdint>
#include <fstream>
#include <sstream>

namespace devservice {
namespace {

constexpr std::uintmax_t MaxPictureBytes = 2 * 1024 * 1024;

// The length 3 is given because a string_view made from the bare literal would end at its NUL. Two
// dots are refused anywhere, so "a..b.png" is left out too.
bool SafeName(std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == name.npos &&
           name.find("..") == name.npos;
}

} // namespace

PictureFolder::PictureFolder(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        // The comparison is case-sensitive: "a.PNG" gets no type and is skipped.
        const char* type = extension == ".jpg" || extension == ".jpeg" ? "image/jpeg"
                           : extension == ".png"                       ? "image/png"
                                                                       : nullptr;
        if (!type || !entry.is_regular_file() || entry.file_size() > MaxPictureBytes ||
            !SafeName(name))
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        // A file that could not be opened leaves its stream failed and gets no entry.
        if (file)
            pictures[name] = {type, bytes.str()};
    }
}

const Picture* PictureFolder::Find(std::string_view name) const {
    if (!SafeName(name))
        return nullptr;
    const auto found = pictures.find(name);
    return found == pictures.end() ? nullptr : &found->second;
}

} // namespace devservice
