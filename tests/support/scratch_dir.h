// A scratch folder of the test's own: made fresh under the system's temporary
// folder with a name no other test (in this build or another at the same
// time) can have, and removed with everything in it when the test is done.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_support {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "serkit-test") : path(make(prefix)) {}
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return std::filesystem::path(path) / name; }

    const std::string path;

private:
    static std::string make(const std::string& prefix) {
        std::string name = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch folder: " + std::string(std::strerror(errno)));
        return name;
    }
};

}  // namespace test_support
