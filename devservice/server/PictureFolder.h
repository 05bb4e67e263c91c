#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace devservice {

struct Picture {
    std::string contentType;
    std::string bytes;
};

// The pictures served under "/img/": the JPEG and PNG files of one folder, read at start. A
// name is looked up among them and never turned into a path.
class PictureFolder {
public:
    explicit PictureFolder(const std::filesystem::path& folder);
    // nullptr for a name that is not one of the files, or that could leave the folder.
    const Picture* Find(std::string_view name) const;

private:
    std::map<std::string, Picture, std::less<>> pictures;
};

} // namespace devservice
