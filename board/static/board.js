// The line page's refresh: every 5 s the figures come anew from /api/summary and replace the
// ones the server drew, under the same hooks; the page shows when it last did so, and says so
// while the records database cannot be reached. Text is only ever set as text.
(function () {
  "use strict";
  var main = document.getElementById("line");
  if (!main) return;
  var kRefreshMs = 5000;
  var kSvg = "http://www.w3.org/2000/svg";
  var texts = JSON.parse(main.getAttribute("data-texts"));
  var lang = main.getAttribute("data-lang");
  var offsetMinutes = Number(main.getAttribute("data-utc-offset"));
  var formatter = null;
  try {
    // Swedish dates read "2026-12-14 16:05:09", as the server writes them.
    formatter = new Intl.DateTimeFormat("sv-SE", {
      timeZone: main.getAttribute("data-time-zone"), year: "numeric", month: "2-digit",
      day: "2-digit", hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23"
    });
  } catch (e) {
    formatter = null;
  }

  function localText(iso) {
    var date = new Date(iso);
    if (formatter) return formatter.format(date);
    return new Date(date.getTime() + offsetMinutes * 60000).toISOString().slice(0, 19)
        .replace("T", " ");
  }

  function element(tag, attributes, text) {
    var node = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (name) {
      node.setAttribute(name, attributes[name]);
    });
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function timeElement(iso) {
    if (!iso) return document.createTextNode("-");
    return element("time", {datetime: iso}, localText(iso));
  }

  function link(path, query) {
    var pairs = [];
    Object.keys(query).forEach(function (name) {
      if (query[name] !== null && query[name] !== undefined) {
        pairs.push(encodeURIComponent(name) + "=" + encodeURIComponent(query[name]));
      }
    });
    return path + (pairs.length ? "?" + pairs.join("&") : "");
  }

  function setYield(cell, value) {
    cell.setAttribute("data-value", value === null ? "" : String(value));
    cell.textContent = value === null ? "\u2014" : (value * 100).toFixed(1) + "%";
  }

  function yieldCell(value) {
    var cell = element("td", {"data-field": "yield"});
    setYield(cell, value);
    return cell;
  }

  function fillRows(selector, rows) {
    var body = document.querySelector(selector + " tbody");
    while (body.firstChild) body.removeChild(body.firstChild);
    rows.forEach(function (row) { body.appendChild(row); });
  }

  function stationRow(s) {
    var row = element("tr", {"data-station": s.station});
    var name = element("th", {scope: "row"});
    name.appendChild(element("a", {href: link("/attempts", {station: s.station, lang: lang})},
                             s.station));
    row.appendChild(name);
    ["ok", "already-done", "failed", "interrupted"].forEach(function (field) {
      row.appendChild(element("td", {"data-field": field}, String(s[field])));
    });
    row.appendChild(yieldCell(s.yield));
    row.appendChild(element("td", {"data-field": "last-hour"}, String(s["last-hour"])));
    var last = element("td", {"data-field": "last"});
    last.appendChild(timeElement(s.last));
    row.appendChild(last);
    return row;
  }

  function reasonRow(r) {
    var row = element("tr");
    row.appendChild(element("td", {"data-field": "reason"},
                            r.reason === null ? texts["no-reason"] : r.reason));
    row.appendChild(element("td", {"data-field": "count"}, String(r.count)));
    return row;
  }

  function recentRow(a) {
    var id = a["random-id"];
    var row = element("tr", {"data-random-id": id === null ? "" : String(id),
                             "class": "result-" + a.result});
    var cells = [timeElement(a.time), a.station, a.port, null, texts[a.result], a.reason || "",
                 texts.milliseconds.replace("%1", String(a["duration-ms"]))];
    var classes = {4: "result", 5: "reason"};
    cells.forEach(function (content, index) {
      var cell = element("td", index in classes ? {"class": classes[index]} : {});
      if (index === 3) {
        if (id === null) cell.textContent = "-";
        else cell.appendChild(element("a", {href: link("/modules/" + id, {lang: lang})},
                                      String(id)));
      } else if (typeof content === "string") {
        cell.textContent = content;
      } else {
        cell.appendChild(content);
      }
      row.appendChild(cell);
    });
    return row;
  }

  function svgElement(tag, attributes, text) {
    var node = document.createElementNS(kSvg, tag);
    Object.keys(attributes).forEach(function (name) {
      node.setAttribute(name, attributes[name]);
    });
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // The scale's step, 1, 2 or 5 times a power of ten, the smallest that needs no more than four
  // of them to reach the busiest hour; the scale's top, the first step at or above it.
  function chartScale(highest) {
    var quarter = Math.ceil(Math.max(highest, 1) / 4);
    var step = 0;
    for (var power = 1; step === 0; power *= 10) {
      [1, 2, 5].some(function (multiple) {
        if (multiple * power >= quarter) step = multiple * power;
        return step !== 0;
      });
    }
    return {step: step, top: Math.max(Math.ceil(highest / step), 1) * step};
  }

  // The same chart as the server draws, from the geometry it gives: gridlines with their counts
  // under stacked bars, ok below failed, each hour's count (ok and failed together, what the bar's
  // height shows) above its bar where it fits, and the hour under every few bars.
  function drawHours(hours) {
    var svg = document.getElementById("hours");
    var chart = JSON.parse(svg.getAttribute("data-chart"));
    var highest = 0;
    hours.forEach(function (h) { highest = Math.max(highest, h.ok + h.failed); });
    var scale = chartScale(highest);
    var heightOf = function (count) { return count * chart.height / scale.top; };
    var bottom = chart.top + chart.height;
    var right = chart.left + chart.width;
    var slot = chart.width / Math.max(hours.length, 1);
    var width = slot * 0.8;
    var every = Math.max(1, Math.ceil(hours.length / chart.labels));
    while (svg.firstChild) svg.removeChild(svg.firstChild);
    var lines = svgElement("g", {"class": "scale"});
    for (var count = 0; count <= scale.top; count += scale.step) {
      var y = bottom - heightOf(count);
      lines.appendChild(svgElement("line", {x1: chart.left.toFixed(1), y1: y.toFixed(1),
                                            x2: right.toFixed(1), y2: y.toFixed(1)}));
      lines.appendChild(svgElement("text", {x: (chart.left - 6).toFixed(1),
                                            y: (y + 4).toFixed(1)}, String(count)));
    }
    svg.appendChild(lines);
    hours.forEach(function (h, i) {
      var okHeight = heightOf(h.ok);
      var failedHeight = heightOf(h.failed);
      var x = chart.left + slot * i + slot * 0.1;
      var group = svgElement("g", {"class": "bar", "data-hour": h.hour, "data-ok": String(h.ok),
                                   "data-failed": String(h.failed)});
      group.appendChild(svgElement("title", {}, localText(h.hour).slice(0, 16) + " \u00b7 " +
          texts.ok + " " + h.ok + " \u00b7 " + texts.failed + " " + h.failed));
      [["ok", bottom - okHeight, okHeight],
       ["failed", bottom - okHeight - failedHeight, failedHeight]].forEach(function (bar) {
        group.appendChild(svgElement("rect", {"class": bar[0], x: x.toFixed(1),
                                              y: bar[1].toFixed(1), width: width.toFixed(1),
                                              height: bar[2].toFixed(1)}));
      });
      var total = String(h.ok + h.failed);
      if (h.ok + h.failed > 0 && total.length * chart.digit <= width) {
        group.appendChild(svgElement("text", {"class": "count", x: (x + width / 2).toFixed(1),
                                              y: (bottom - okHeight - failedHeight - 4).toFixed(1)},
                                     total));
      }
      if (i % every === 0) {
        group.appendChild(svgElement("text", {x: x.toFixed(1),
                                              y: (svg.viewBox.baseVal.height - 5).toFixed(1)},
                                     localText(h.hour).slice(11, 16)));
      }
      svg.appendChild(group);
    });
  }

  function show(summary) {
    fillRows("#stations", summary.stations.map(stationRow));
    document.querySelector("#stations ~ .empty").hidden = summary.stations.length > 0;
    ["ok", "already-done", "failed", "interrupted"].forEach(function (field) {
      document.querySelector('#totals [data-field="' + field + '"]').textContent =
          String(summary.totals[field]);
    });
    setYield(document.querySelector('#totals [data-field="yield"]'), summary.totals.yield);
    drawHours(summary.hours);
    fillRows("#reasons", summary.reasons.map(reasonRow));
    fillRows("#recent", summary.recent.map(recentRow));
    ["since", "until"].forEach(function (field) {
      var place = document.querySelector('#period [data-field="' + field + '"]');
      place.replaceChildren(timeElement(summary[field]));
    });
    document.querySelector('#updated [data-field="updated"]')
        .replaceChildren(timeElement(summary.updated));
  }

  // The board answered: the records database can be reached, or not for this reason.
  function setDatabaseStatus(problem) {
    var database = document.getElementById("db-status");
    database.hidden = problem === null;
    if (problem !== null) database.querySelector("span").textContent = problem;
    document.getElementById("board-status").hidden = true;
  }

  function refresh() {
    fetch(main.getAttribute("data-summary"), {cache: "no-store", credentials: "same-origin",
                                              headers: {Accept: "application/json"}})
        .then(function (response) {
          return response.json().then(function (body) {
            if (response.ok) {
              show(body);
              setDatabaseStatus(null);
            } else if (response.status === 503) {
              setDatabaseStatus(body.error || String(response.status));
            }
          });
        })
        .catch(function () { document.getElementById("board-status").hidden = false; })
        .then(function () { setTimeout(refresh, kRefreshMs); });
  }

  setTimeout(refresh, kRefreshMs);
})();
