#pragma once
// A PostgreSQL server for a benchmark's run (scripts/postgres_server.py), for the targets
// that define POSTGRES_SERVER and SYSTEM_PYTHON.
#include <stdio.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace brelo::bench {

// Runs a program to its end and gives its standard output (a command of our own, with fixed arguments).
inline std::string output(const std::vector<std::string>& arguments)
{
    std::string command;
    for (const auto& argument : arguments) {
        if (argument.find('\'') != std::string::npos) {
            throw std::runtime_error("a quote in an argument: " + argument);
        }
        command += "'" + argument + "' ";
    }
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + arguments.front());
    }
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        text += buffer;
    }
    if (pclose(pipe) != 0) {
        throw std::runtime_error(arguments.front() + " failed");
    }
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// A PostgreSQL server for the run, in a folder of its own, syncing its writes to disk as SQLite does.
class PostgresServer {
public:
    explicit PostgresServer(std::filesystem::path folder)
        : m_folder(std::move(folder)),
          m_address(output({SYSTEM_PYTHON, POSTGRES_SERVER, "start", m_folder.string(), "--durable"}))
    {}
    ~PostgresServer()
    {
        try {
            output({SYSTEM_PYTHON, POSTGRES_SERVER, "stop", m_folder.string()});
        } catch (const std::runtime_error&) {
            // Left for the next start in the same folder, which stops it first.
        }
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    const std::string& address() const { return m_address; }

private:
    std::filesystem::path m_folder;
    std::string m_address;
};

} // namespace brelo::bench
