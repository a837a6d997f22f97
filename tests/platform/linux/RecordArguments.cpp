// A program for the launch tests: writes what it was started with to a file of its own
// in $BRELO_RECORD_FOLDER, named after its process id: the descriptors it has open,
// whether it was handed a start-up token, and its arguments after the program name, all
// separated by zero bytes. The file appears whole (written aside, then renamed).
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    const char* folder = std::getenv("BRELO_RECORD_FOLDER");
    if (folder == nullptr) {
        return 1;
    }
    std::string descriptors;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != std::to_string(own)) {
                descriptors += (descriptors.empty() ? "" : " ") + name;
            }
        }
        ::closedir(dir);
    }
    const std::string token = std::getenv("DESKTOP_STARTUP_ID") != nullptr ? "token" : "no token";
    const std::string file = std::string(folder) + "/" + std::to_string(::getpid());
    {
        std::ofstream out(file + ".part", std::ios::binary);
        out << descriptors << '\0' << token;
        for (int i = 1; i < argc; ++i) {
            out << '\0' << argv[i];
        }
    }
    return std::rename((file + ".part").c_str(), file.c_str()) == 0 ? 0 : 1;
}
