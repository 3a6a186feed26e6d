/*
 * Turns successive samples into rates and a bounded history. watch_take closes a step by comparing
 * running totals with those of the previous step; watch_refresh renews only the shown state,
 * leaving that baseline alone so the next rate still spans its whole step.
 */
#include "status_watch.h"

#include <cstring>

void watch_take(server_watch& w, const server_sample& s, int64_t now_ms, size_t history_max)
{
    const bool was_up = w.now.up;
    const int64_t now_s = now_ms / 1000;
    // Must run before w.now is overwritten, since it compares against the old pid.
    if (!w.seen || was_up != s.up || (s.up && s.pid != w.now.pid)) w.since_s = now_s;
    // An up server's own start time beats the moment we first saw it.
    if (s.up && s.figures && s.stats.start_time_ns > 0) w.since_s = s.stats.start_time_ns / 1000000000;
    w.now = s;

    const job_totals t = s.figures ? totals_of(s.stats) : job_totals{};
    history_point p{now_s, 0, 0, 0};
    // A counter that fell would wrap in the unsigned subtractions below, so such a step gets zero
    // rates.
    const bool same_run = w.seen && s.figures && s.pid == w.last_pid && now_ms > w.last_ms && t.jobs >= w.last.jobs &&
                          t.errors >= w.last.errors && t.latency_ns >= w.last.latency_ns;
    if (same_run) {
        const double dt = static_cast<double>(now_ms - w.last_ms) / 1000.0;
        const uint64_t jobs = t.jobs - w.last.jobs;
        p.jobs_per_s = static_cast<double>(jobs) / dt;
        p.errors_per_s = static_cast<double>(t.errors - w.last.errors) / dt;
        // 50 jobs adding 1e9 ns over 2 s give 25 jobs/s and 0.02 s latency.
        if (jobs > 0) p.latency_s = static_cast<double>(t.latency_ns - w.last.latency_ns) / 1e9 / static_cast<double>(jobs);
    }
    w.rate = p;
    w.history.push_back(p);
    while (w.history.size() > history_max) w.history.pop_front();
    w.last = t;
    w.last_ms = now_ms;
    w.last_pid = s.figures ? s.pid : 0;
    w.seen = true;
}

void watch_refresh(server_watch& w, const server_sample& s, int64_t now_ms)
{
    if (!w.seen) return watch_take(w, s, now_ms, 1);
    if (w.now.up != s.up || (s.up && s.pid != w.now.pid)) w.since_s = now_ms / 1000;
    if (s.up && s.figures && s.stats.start_time_ns > 0) w.since_s = s.stats.start_time_ns / 1000000000;
    w.now = s;
}
