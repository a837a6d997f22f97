#include "tools/family-service/Cli.h"

#include "tools/family-service/Clock.h"
#include "tools/family-service/Files.h"
#include "tools/family-service/Messages.h"
#include "tools/family-service/OpenSsl.h"
#include "tools/family-service/Passwords.h"
#include "tools/family-service/Server.h"
#include "tools/family-service/Store.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <istream>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

namespace brelo::service {

namespace {

constexpr const char* usage = R"(usage: family-service COMMAND --state DIR [OPTIONS]

  serve     [--port N] [--host ADDRESS]
            serve https://ADDRESS:N/api/ and the parents' console at https://ADDRESS:N/
            (default 127.0.0.1 port 8443; port 0 picks a free one) and write the port to
            DIR/port; the client and the parents' browsers trust DIR/ca.pem
  parent    --name P
            set or reset the console password of parent P (made when new) from the first
            line of standard input, at least 8 characters; ends the parent's sessions
  code      [--parent P] [--child C] [--device-name D]
            print a fresh six-digit device code (defaults: family, 小明, Brelo 测试机)
  recovery  --device ID
            print a recovery code that reconnects the device with a new token
  rules     [--parent P] [--app ID=NAME]... [--site DOMAIN]...
            replace the parent's rules and print their new version
  revoke    --device ID
            end the device's token
  devices   list the devices, one JSON object a line
  received  [--device ID]
            list the received spans, one JSON object a line

Every command takes --database postgresql://…: the store in that PostgreSQL database
(made up to date as it opens) instead of DIR/service.sqlite; DIR keeps the certificates.
Keep the password out of the address (~/.pgpass), where other users could read it.
Codes are valid for 10 minutes and usable once. FAMILY_SERVICE_NOW=SECONDS fixes the
service's time (Unix seconds) for the command.
)";

struct UsageError {
    std::string reason;
};

using Options = std::map<std::string, std::vector<std::string>, std::less<>>;

struct Command {
    std::string_view name;
    std::vector<std::string_view> once;     // options given at most once
    std::vector<std::string_view> repeated; // options that may be repeated
    std::vector<std::string_view> required;
};

const std::vector<Command> commands{
    {"serve", {"--state", "--database", "--port", "--host"}, {}, {"--state"}},
    {"parent", {"--state", "--database", "--name"}, {}, {"--state", "--name"}},
    {"code", {"--state", "--database", "--parent", "--child", "--device-name"}, {}, {"--state"}},
    {"recovery", {"--state", "--database", "--device"}, {}, {"--state", "--device"}},
    {"rules", {"--state", "--database", "--parent"}, {"--app", "--site"}, {"--state"}},
    {"revoke", {"--state", "--database", "--device"}, {}, {"--state", "--device"}},
    {"devices", {"--state", "--database"}, {}, {"--state"}},
    {"received", {"--state", "--database", "--device"}, {}, {"--state"}},
};

bool contains(const std::vector<std::string_view>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

Options parseOptions(const Command& command, const std::vector<std::string>& arguments)
{
    Options options;
    for (std::size_t i = 1; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        const bool once = contains(command.once, name);
        if (!once && !contains(command.repeated, name)) {
            throw UsageError{"unknown option " + name + " for " + std::string(command.name)};
        }
        if (i + 1 >= arguments.size()) {
            throw UsageError{name + " needs a value"};
        }
        auto& values = options[name];
        if (once && !values.empty()) {
            throw UsageError{name + " is given twice"};
        }
        values.push_back(arguments[i + 1]);
    }
    for (const auto name : command.required) {
        if (options.find(name) == options.end()) {
            throw UsageError{std::string(command.name) + " needs " + std::string(name)};
        }
    }
    return options;
}

bool isUtf8(const std::string& text)
{
    try {
        static_cast<void>(Json(text).dump());
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

// A non-empty UTF-8 text: the option's value or the fallback when it is not given.
std::string text(const Options& options, std::string_view name, std::string_view fallback = {})
{
    const auto found = options.find(name);
    if (found == options.end()) {
        return std::string(fallback);
    }
    const std::string& value = found->second.front();
    if (value.empty() || !isUtf8(value)) {
        throw UsageError{std::string(name) + " needs a non-empty UTF-8 text"};
    }
    return value;
}

std::optional<std::int64_t> integer(const Options& options, std::string_view name, std::int64_t lowest,
                                    std::int64_t highest)
{
    const auto found = options.find(name);
    if (found == options.end()) {
        return std::nullopt;
    }
    const std::string& value = found->second.front();
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size() || number < lowest ||
        number > highest) {
        throw UsageError{std::string(name) + " needs a whole number from " + std::to_string(lowest) + " to " +
                         std::to_string(highest)};
    }
    return number;
}

std::int64_t device(const Options& options)
{
    return *integer(options, "--device", 1, std::numeric_limits<std::int64_t>::max());
}

std::vector<std::string> repeated(const Options& options, std::string_view name)
{
    const auto found = options.find(name);
    return found == options.end() ? std::vector<std::string>{} : found->second;
}

std::map<std::string, std::string> apps(const Options& options)
{
    std::map<std::string, std::string> result;
    for (const auto& value : repeated(options, "--app")) {
        const auto equals = value.find('=');
        if (equals == 0 || equals == std::string::npos || equals + 1 == value.size() || !isUtf8(value)) {
            throw UsageError{"--app needs ID=NAME, both non-empty: " + value};
        }
        if (!result.emplace(value.substr(0, equals), value.substr(equals + 1)).second) {
            throw UsageError{"--app names " + value.substr(0, equals) + " twice"};
        }
    }
    return result;
}

std::vector<std::string> sites(const Options& options)
{
    auto result = repeated(options, "--site");
    for (const auto& site : result) {
        if (site.empty() || !isUtf8(site)) {
            throw UsageError{"--site needs a non-empty domain"};
        }
    }
    return result;
}

struct Context {
    const Options& options;
    const Clock& clock;
    std::istream& input;
    std::ostream& out;
    std::ostream& errors;
    std::filesystem::path state;
    std::optional<std::string> database;

    Store store() const
    {
        ensureFolder(state);
        return Store::open(state, database);
    }
};

int serveCommand(const Context& context)
{
    ServeOptions serveOptions;
    serveOptions.state = context.state;
    serveOptions.database = context.database;
    serveOptions.host = text(context.options, "--host", serveOptions.host);
    serveOptions.port = static_cast<int>(integer(context.options, "--port", 0, 65535).value_or(serveOptions.port));
    return serve(serveOptions, context.clock, context.errors);
}

// Long enough that the sign-in limit of five guesses in ten minutes makes guessing hopeless.
constexpr std::size_t shortestPassword = 8;

int parentCommand(const Context& context)
{
    const auto name = text(context.options, "--name");
    std::string password;
    std::getline(context.input, password);
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (password.size() < shortestPassword || !isUtf8(password)) {
        context.errors << "family-service: the password (the first line of standard input) needs at least "
                       << shortestPassword << " characters\n";
        return 1;
    }
    const std::string hash = hashPassword(password);
    context.store().setPassword(name, hash);
    return 0;
}

int codeCommand(const Context& context)
{
    const auto parent = text(context.options, "--parent", "family");
    const auto child = text(context.options, "--child", "小明");
    const auto name = text(context.options, "--device-name", "Brelo 测试机");
    context.out << context.store().issueDeviceCode(parent, child, name, context.clock.now()) << "\n";
    return 0;
}

int recoveryCommand(const Context& context)
{
    const std::int64_t id = device(context.options);
    const auto code = context.store().issueRecoveryCode(id, context.clock.now());
    if (!code) {
        context.errors << "family-service: no device " << id << "\n";
        return 1;
    }
    context.out << *code << "\n";
    return 0;
}

int rulesCommand(const Context& context)
{
    const auto parent = text(context.options, "--parent", "family");
    const auto appRules = apps(context.options);
    const auto siteRules = sites(context.options);
    context.out << context.store().replaceRules(parent, appRules, siteRules) << "\n";
    return 0;
}

int revokeCommand(const Context& context)
{
    const std::int64_t id = device(context.options);
    if (!context.store().revoke(id)) {
        context.errors << "family-service: no device " << id << "\n";
        return 1;
    }
    return 0;
}

int devicesCommand(const Context& context)
{
    for (const auto& listing : context.store().devices()) {
        context.out << dump(writeDevice(listing)) << "\n";
    }
    return 0;
}

int receivedCommand(const Context& context)
{
    const auto id = integer(context.options, "--device", 1, std::numeric_limits<std::int64_t>::max());
    for (const auto& sample : context.store().received(id)) {
        context.out << dump(writeSample(sample)) << "\n";
    }
    return 0;
}

const std::map<std::string_view, int (*)(const Context&)> handlers{
    {"serve", serveCommand}, {"parent", parentCommand}, {"code", codeCommand},       {"recovery", recoveryCommand},
    {"rules", rulesCommand}, {"revoke", revokeCommand}, {"devices", devicesCommand}, {"received", receivedCommand},
};

int runCommand(const std::vector<std::string>& arguments, std::istream& input, std::ostream& out, std::ostream& errors)
{
    if (arguments.empty()) {
        throw UsageError{"no command"};
    }
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [&](const Command& candidate) { return candidate.name == arguments[0]; });
    if (command == commands.end()) {
        throw UsageError{"unknown command " + arguments[0]};
    }
    const Options options = parseOptions(*command, arguments);
    const auto state = text(options, "--state");
    std::optional<std::string> database;
    if (options.count("--database") != 0) {
        database = text(options, "--database");
        if (!database->starts_with("postgresql://") && !database->starts_with("postgres://")) {
            throw UsageError{"--database must be a postgresql:// address"};
        }
    }
    const auto clock = Clock::fromEnvironment();
    if (!clock) {
        throw UsageError{"FAMILY_SERVICE_NOW must be a whole number of seconds"};
    }
    return handlers.at(command->name)(Context{options, *clock, input, out, errors, state, database});
}

} // namespace

int run(const std::vector<std::string>& arguments, std::istream& input, std::ostream& out, std::ostream& errors)
{
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "help")) {
        out << usage;
        return 0;
    }
    try {
        return runCommand(arguments, input, out, errors);
    } catch (const UsageError& error) {
        errors << "family-service: " << error.reason << "\n\n" << usage;
        return 2;
    } catch (const DatabaseFailure& failure) {
        errors << "family-service: " << failure.message << "\n";
    } catch (const OpenSslFailure& failure) {
        errors << "family-service: OpenSSL error " << failure.code << "\n";
    } catch (const FileFailure& failure) {
        errors << "family-service: " << failure.path.string() << ": " << std::strerror(failure.error) << "\n";
    } catch (const std::exception& failure) {
        errors << "family-service: " << failure.what() << "\n";
    }
    return 1;
}

} // namespace brelo::service
