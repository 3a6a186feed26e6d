// What qx_status keeps of each server between looks: the last sample,
// since when it is up or down, its job and error rates and the history
// the page's chart draws.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "server_figures.h"
#include "status_config.h"
#include "status_sample.h"

struct history_point {
    int64_t t_s;
    double jobs_per_s;
    double errors_per_s;
    double latency_s;  // mean of the jobs ended in the step; 0 without any
};

using job_totals = figures_totals;

struct server_watch {
    status_server_conf conf;
    std::string key_file;
    server_sample now;
    bool seen = false;
    int64_t since_s = 0;  // the state shown holds since then
    job_totals last{};
    int64_t last_ms = 0;
    int32_t last_pid = 0;
    history_point rate{};  // of the latest step
    std::deque<history_point> history;
};

// Takes a new sample into w at wall-clock time now_ms; keeps at most
// history_max points.
void watch_take(server_watch& w, const server_sample& s, int64_t now_ms, size_t history_max);
// Only the sample and the state's time, for an answer between two steps.
void watch_refresh(server_watch& w, const server_sample& s, int64_t now_ms);
