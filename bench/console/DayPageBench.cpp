// The parents' console: a device's day page with 30 days of spans stored, from the store's
// query to the HTML, as the service renders it for each visit; on SQLite and on PostgreSQL.
#include "bench/support/PostgresServer.h"
#include "tools/family-service/ConsolePages.h"
#include "tools/family-service/DayUse.h"
#include "tools/family-service/Store.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace brelo::service;

constexpr std::int64_t firstDay = 1714492800; // 2024-05-01 00:00 in Shanghai
constexpr int days = 30;

// A span a minute around the clock, twelve applications and as many sites taking turns.
void fill(Store& store, std::int64_t device)
{
    std::vector<Sample> samples;
    for (std::int64_t at = firstDay; at < firstDay + days * 86400; at += 60) {
        const auto turn = std::to_string((at / 600) % 12);
        samples.push_back(Sample{at, at + 60, (at / 60) % 10 == 0 ? "idle" : "active", "org.example.App" + turn,
                                 "应用 " + turn, "site" + turn + ".example"});
        if (samples.size() == 1000) {
            store.report(device, DeviceStatus{at, at, false, "ready", 1, false, false}, samples);
            samples.clear();
        }
    }
    store.report(device,
                 DeviceStatus{firstDay + days * 86400, firstDay + days * 86400, false, "ready", 1, false, false},
                 samples);
}

void dayPageOf30Days(benchmark::State& state)
{
    std::string folder = (std::filesystem::temp_directory_path() / "bench-console-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path root(folder);
    // The server's own user reaches its folder inside this one.
    std::filesystem::permissions(root, std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    {
        std::optional<brelo::bench::PostgresServer> postgres;
        if (state.range(0) == 1) {
            postgres.emplace(root / "postgresql");
        }
        Store store =
            postgres ? Store::open(Database::postgresql(postgres->address())) : Store::open(root / "service.sqlite");
        const auto code = store.issueDeviceCode("family", "小明", "笔记本", firstDay);
        store.connect(code, "token hash", firstDay);
        const auto parent = store.devices().front().device.parent;
        fill(store, 1);
        const auto calendar = *ZoneCalendar::named("Asia/Shanghai");
        const Parent owner{parent, "family", "Asia/Shanghai"};
        const std::string csrf = "token";
        const Day day{2024, 5, 15};
        const std::int64_t now = firstDay + days * 86400;
        for (auto _ : state) {
            const auto device = store.device(parent, 1);
            const std::int64_t start = calendar.startOf(day);
            const auto use = dayUse(store.samples(1, start, calendar.startOf(calendar.add(day, 1))), calendar, day);
            benchmark::DoNotOptimize(dayPage(PageContext{owner, csrf, calendar, now}, *device, use));
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(dayPageOf30Days)->ArgName("postgresql")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
