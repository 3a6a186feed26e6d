#include "status_page.h"

// Plain HTML, CSS and a little script: it asks /api/status every second
// and draws each server's card; nothing is fetched from elsewhere.
const char status_page_html[] = R"QXPAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>qx gateway status</title>
<style>
:root { --up: #1b7f3b; --down: #b3261e; --bg: #f4f5f7; --card: #fff; --ink: #1d1d1f; --dim: #5f6368; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.4 system-ui, sans-serif; background: var(--bg); color: var(--ink); }
header { padding: 12px 16px; background: #263238; color: #fff; display: flex; flex-wrap: wrap; gap: 8px 16px; align-items: baseline; }
header h1 { font-size: 18px; margin: 0; }
header #updated { color: #cfd8dc; font-size: 13px; }
main { display: grid; gap: 12px; padding: 12px; grid-template-columns: repeat(auto-fill, minmax(320px, 1fr)); }
.card { background: var(--card); border-radius: 8px; padding: 12px; box-shadow: 0 1px 3px rgba(0,0,0,.15); border-left: 6px solid var(--dim); }
.card.up { border-left-color: var(--up); }
.card.down { border-left-color: var(--down); }
.card h2 { font-size: 17px; margin: 0 0 4px; display: flex; justify-content: space-between; gap: 8px; }
.state { font-weight: 700; padding: 1px 8px; border-radius: 10px; color: #fff; font-size: 13px; white-space: nowrap; }
.state.up { background: var(--up); }
.state.down { background: var(--down); }
.dim { color: var(--dim); font-size: 13px; }
.figures { display: grid; grid-template-columns: repeat(3, 1fr); gap: 4px; margin: 8px 0; }
.figures div { background: var(--bg); border-radius: 6px; padding: 4px 6px; }
.figures b { display: block; font-size: 16px; }
table { width: 100%; border-collapse: collapse; font-size: 13px; }
td, th { text-align: left; padding: 3px 4px; border-top: 1px solid #e0e0e0; }
svg { width: 100%; height: 70px; background: var(--bg); border-radius: 6px; }
.legend { font-size: 12px; color: var(--dim); }
.legend .j { color: #1565c0; } .legend .l { color: #ef6c00; }
#error { color: var(--down); font-weight: 700; }
</style>
</head>
<body>
<header><h1>qx gateway status</h1><span id="updated">waiting for the first figures</span><span id="error" role="alert"></span></header>
<main id="servers"></main>
<script>
"use strict";
const since = (t, now) => {
  if (!t) return "";
  let s = Math.max(0, now - t), text;
  if (s < 120) text = s + " s"; else if (s < 7200) text = Math.round(s / 60) + " min";
  else if (s < 172800) text = Math.round(s / 3600) + " h"; else text = Math.round(s / 86400) + " days";
  const d = new Date(t * 1000), today = new Date().toDateString() === d.toDateString();
  return (today ? d.toLocaleTimeString() : d.toLocaleString()) + " (" + text + ")";
};
const el = (tag, attrs, ...kids) => {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  for (const k of kids) e.append(k);
  return e;
};
const fmt = (v, unit) => (v >= 100 ? v.toFixed(0) : v >= 10 ? v.toFixed(1) : v.toFixed(2)) + (unit || "");
const ms = v => v > 0 && v < 0.001 ? fmt(v * 1e6, " \u00b5s") : fmt(v * 1000, " ms");
const line = (pts, key, max, colour) => {
  if (pts.length < 2) return null;
  const w = 300, h = 70, t0 = pts[0][0], span = Math.max(1, pts[pts.length - 1][0] - t0);
  const d = pts.map(p => ((p[0] - t0) / span * w).toFixed(1) + "," + (h - 4 - p[key] / (max || 1) * (h - 8)).toFixed(1)).join(" ");
  const pl = document.createElementNS("http://www.w3.org/2000/svg", "polyline");
  pl.setAttribute("points", d); pl.setAttribute("fill", "none"); pl.setAttribute("stroke", colour); pl.setAttribute("stroke-width", "2");
  return pl;
};
const chart = s => {
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("viewBox", "0 0 300 70"); svg.setAttribute("preserveAspectRatio", "none");
  svg.setAttribute("role", "img"); svg.setAttribute("aria-label", "jobs per second and latency of the last minutes");
  const pts = s.history || [];
  const jmax = Math.max(1, ...pts.map(p => p[1])), lmax = Math.max(1e-6, ...pts.map(p => p[3]));
  for (const pl of [line(pts, 1, jmax, "#1565c0"), line(pts, 3, lmax, "#ef6c00")]) if (pl) svg.append(pl);
  return [svg, el("div", {class: "legend"}, el("span", {class: "j"}, "\u2014 jobs/s (top " + fmt(jmax) + ")"), "  ",
                  el("span", {class: "l"}, "\u2014 latency (top " + ms(lmax) + ")"))];
};
const card = (s, now) => {
  const state = s.up ? "up" : "down";
  const c = el("section", {class: "card " + state, "data-server": s.server, "data-state": state});
  c.append(el("h2", {}, s.server, el("span", {class: "state " + state}, s.up ? "UP" : "DOWN")));
  c.append(el("div", {class: "dim"}, (s.up ? "up since " : "down since ") + since(s.since, now)));
  if (s.up) c.append(el("div", {class: "dim"}, s.program + " " + s.version + ", pid " + s.pid));
  if (!s.up && s.reason) c.append(el("div", {class: "dim"}, s.reason));
  c.append(el("div", {class: "figures"},
    el("div", {}, "jobs/s", el("b", {}, fmt(s.jobs_per_second))),
    el("div", {}, "errors/s", el("b", {}, fmt(s.errors_per_second))),
    el("div", {}, "latency", el("b", {}, ms(s.latency_seconds)))));
  if (s.jobs_total !== undefined)
    c.append(el("div", {class: "dim"}, s.jobs_total + " jobs, " + s.errors_total + " failed since the start"));
  if (s.links && s.links.length) {
    const t = el("table", {}, el("tr", {}, el("th", {}, "CPU"), el("th", {}, "PLC"), el("th", {}, "link"), el("th", {}, "since"), el("th", {}, "drops")));
    for (const l of s.links) {
      const ls = l.up ? "up" : "down";
      t.append(el("tr", {"data-link": s.server + "/" + l.cpu, "data-state": ls},
        el("td", {}, String(l.cpu)), el("td", {}, l.plc), el("td", {}, el("span", {class: "state " + ls}, l.up ? "UP" : "DOWN")),
        el("td", {}, l.since ? since(l.since, now) : "never connected"), el("td", {}, String(l.disconnects))));
    }
    c.append(t);
  }
  c.append(...chart(s));
  return c;
};
async function refresh() {
  try {
    const r = await fetch("api/status", {cache: "no-store"});
    if (!r.ok) throw new Error("HTTP " + r.status);
    const st = await r.json();
    const main = document.getElementById("servers");
    main.replaceChildren(...st.servers.map(s => card(s, st.time)));
    document.getElementById("updated").textContent = "updated " + new Date(st.time * 1000).toLocaleTimeString();
    document.getElementById("error").textContent = "";
    document.body.dataset.loaded = "1";
  } catch (e) {
    document.getElementById("error").textContent = "no answer from qx_status: " + e.message;
  }
}
refresh();
setInterval(refresh, 1000);
</script>
</body>
</html>
)QXPAGE";
