// How long one poll of the direct game link takes while a hostile server sends (the fake server of
// tests/fixtures): a 20 MB text of nested brackets, and frames the protocol forbids. A poll runs on the
// main thread once per frame, so the longest one should stay well inside a frame (16 ms at 60 Hz).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "fake_server.hpp"
#include "netclient.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Polls like the frame does until `count` events came, keeping the longest single poll.
std::size_t poll_events(qm::NetClient& c, std::size_t count, Clock::duration& longest) {
    std::size_t seen = 0;
    qm::testing::wait_until([&] {
        const auto start = Clock::now();
        seen += c.poll(0).size();
        longest = std::max(longest, Clock::now() - start);
        return seen >= count;
    });
    return seen;
}

void BM_LongestPollUnderHostileServer(benchmark::State& state) {
    qm::testing::FakeServer server{"fake_ws.py", {}};
    if (server.port() <= 0) {
        state.SkipWithError("the fake server did not start");
        return;
    }
    Clock::duration nested{}, bad{};
    for (auto _ : state) {
        qm::NetClient c = qm::NetClient::connect(server.url("ws", "/nested?mb=20"), {});
        if (poll_events(c, 2, nested) < 2) state.SkipWithError("the message after the nested one never came");
        for (const char* hex : {"c10100", "8f00", "817e0001"}) {
            qm::NetClient b = qm::NetClient::connect(server.url("ws", std::string("/bad?frame=") + hex), {});
            if (poll_events(b, 2, bad) < 2) state.SkipWithError("a forbidden frame did not end the connection");
        }
    }
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    state.counters["longest_poll_nested_ms"] = ms(nested);
    state.counters["longest_poll_bad_frames_ms"] = ms(bad);
}
BENCHMARK(BM_LongestPollUnderHostileServer)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
