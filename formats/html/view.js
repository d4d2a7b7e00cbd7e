// korvane's page: draws the graph embedded in #korvane-data with the bundled renderer
// (window.KorvaneRenderer: sigma.js, graphology, ForceAtlas2) and fills the side panel.
//
// Every text from the data reaches the page through textContent or an attribute, never as markup.
// window.korvaneView exposes the drawing's state (what the renderer draws, not what the data says)
// for tests and for anyone scripting the page; body[data-state] is "layout" while the layout runs,
// then "ready" (or "failed", with the reason in #graph-message).
(function () {
  "use strict";

  // Distinct colours for the largest groups, in order; the rest share OTHER.
  var PALETTE = [
    "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#17becf",
    "#bcbd22", "#393b79", "#ad494a", "#637939", "#7b4173", "#e7ba52", "#3182bd", "#31a354",
    "#843c39", "#de9ed6", "#6b6ecf", "#fd8d3c"
  ];
  var OTHER = "#9a9a9a";
  var UNGROUPED = "#4f6d8f";
  var FADED = "#e4e4e4";
  var EXISTING_EDGE = "#3a3a3a";
  var LABEL_LENGTH = 40;

  var body = document.body;
  var message = document.getElementById("graph-message");
  body.setAttribute("data-state", "layout");

  function text(id, value) {
    document.getElementById(id).textContent = value;
  }
  function number(n) {
    return Number(n).toLocaleString("en-US");
  }
  function element(tag, className, content) {
    var e = document.createElement(tag);
    if (className) e.className = className;
    if (content !== undefined) e.textContent = content;
    return e;
  }
  function svg(tag, attributes) {
    var e = document.createElementNS("http://www.w3.org/2000/svg", tag);
    for (var name in attributes) e.setAttribute(name, String(attributes[name]));
    return e;
  }
  function shorten(s, length) {
    return s.length > length ? s.slice(0, length - 1) + "\u2026" : s;
  }
  // A colour halfway to white: the added edges in their group's colour, lighter than any node.
  function tint(hex) {
    var v = parseInt(hex.slice(1), 16);
    var mix = function (c) { return Math.round(c + (255 - c) * 0.55); };
    var r = mix(v >> 16), g = mix((v >> 8) & 255), b = mix(v & 255);
    return "#" + ((1 << 24) | (r << 16) | (g << 8) | b).toString(16).slice(1);
  }
  function fail(reason) {
    message.textContent = reason;
    message.hidden = false;
    body.setAttribute("data-state", "failed");
    window.korvaneView = { state: "failed", reason: reason };
  }

  var data;
  try {
    data = JSON.parse(document.getElementById("korvane-data").textContent);
  } catch (e) {
    fail("The page's data cannot be read: " + e.message);
    return;
  }
  var R = window.KorvaneRenderer;
  if (!R) {
    fail("The page's renderer did not load.");
    return;
  }

  var legend = data.legend;
  var grouped = data.colorBy !== null;
  function groupColor(index) {
    if (index < 0) return UNGROUPED;
    return index < PALETTE.length && index < legend.length ? PALETTE[index] : OTHER;
  }

  // --- the side panel ---------------------------------------------------------------------------
  document.title = data.title ? data.title + " \u2013 korvane" : "korvane";
  text("title", data.title || "korvane");
  text("summary-line", data.summary || "No run: the graph as its file has it.");
  text("count-nodes", number(data.nodes));
  text("count-edges-before", number(data.edgesBefore));
  text("count-edges-added", number(data.edgesAdded));
  text("count-groups", grouped ? number(data.groups) : "\u2013");
  text("toggle-existing-count", "(" + number(data.edgesBefore) + ")");
  text("toggle-added-count", "(" + number(data.edgesAdded) + ")");
  if (data.drawn.limited) {
    var notice = document.getElementById("notice");
    notice.hidden = false;
    notice.textContent = grouped && data.drawn.groups === 0
      ? "Too large to draw: the largest group alone has more than " + number(data.drawn.limit) +
        " nodes and edges. The counts and the chart cover the whole graph."
      : grouped
      ? "Too large to draw whole: this page draws the " +
        (data.drawn.groups === 1 ? "" : number(data.drawn.groups) + " ") +
        "largest of " + number(data.groups) + " groups (" + number(data.drawn.nodes) + " of " +
        number(data.nodes) + " nodes, " + number(data.drawn.edges) + " of " +
        number(data.edgesBefore + data.edgesAdded) + " edges), at most " +
        number(data.drawn.limit) + " nodes and edges. The counts and the chart cover them all."
      : "Too large to draw whole: this page draws the first " + number(data.drawn.nodes) +
        " of " + number(data.nodes) + " nodes and the " + number(data.drawn.edges) + " of " +
        number(data.edgesBefore + data.edgesAdded) + " edges between them, at most " +
        number(data.drawn.limit) + " nodes and edges.";
  }

  function drawChart() {
    var chart = document.getElementById("chart");
    if (!grouped || data.sizes.length === 0) {
      text("chart-caption", grouped ? "No nodes." : "No grouping property: nothing to count.");
      chart.setAttribute("height", "0");
      return;
    }
    // One bar per size while they fit, else sizes binned by powers of two.
    var bins = [];
    if (data.sizes.length <= 24) {
      data.sizes.forEach(function (s) { bins.push({ low: s[0], high: s[0], groups: s[1] }); });
    } else {
      data.sizes.forEach(function (s) {
        var k = Math.floor(Math.log2(s[0]));
        var last = bins[bins.length - 1];
        if (!last || last.k !== k) bins.push((last = { k: k, low: Math.pow(2, k), high: Math.pow(2, k + 1) - 1, groups: 0 }));
        last.groups += s[1];
      });
    }
    text("chart-caption", "Number of groups (bars) by group size (below, in nodes).");
    var width = 300, height = 130, bottom = 18, top = 12;
    var most = Math.max.apply(null, bins.map(function (b) { return b.groups; }));
    var step = width / bins.length;
    bins.forEach(function (b, i) {
      var h = Math.max(1, (height - bottom - top) * b.groups / most);
      var bar = svg("rect", { "class": "bar", x: i * step + 1, y: height - bottom - h, width: Math.max(1, step - 2), height: h });
      var name = b.low === b.high ? "size " + number(b.low) : "sizes " + number(b.low) + "\u2013" + number(b.high);
      var tip = svg("title", {});
      tip.textContent = name + ": " + number(b.groups) + (b.groups === 1 ? " group" : " groups");
      bar.appendChild(tip);
      chart.appendChild(bar);
      if (bins.length <= 12 || i % Math.ceil(bins.length / 12) === 0) {
        var label = svg("text", { "class": "axis", x: i * step + step / 2, y: height - 5, "text-anchor": "middle" });
        label.textContent = b.low === b.high ? number(b.low) : number(b.low) + "+";
        chart.appendChild(label);
      }
      var count = svg("text", { "class": "axis", x: i * step + step / 2, y: height - bottom - h - 2, "text-anchor": "middle" });
      count.textContent = bins.length <= 16 ? number(b.groups) : "";
      chart.appendChild(count);
    });
  }
  drawChart();

  var highlighted = null; // legend index, or null
  var legendButtons = [];
  function drawLegend() {
    var list = document.getElementById("legend");
    if (!grouped) {
      text("legend-title", "Groups");
      list.appendChild(element("li", "hint", "No grouping property: every node in one colour."));
      return;
    }
    text("legend-title", "Groups by \u201c" + shorten(data.colorBy, 60) + "\u201d");
    var entries = legend.map(function (g, i) { return { value: g[0], size: g[1], index: i }; });
    if (data.otherGroups[0] > 0)
      entries.push({ value: null, size: data.otherGroups[1], index: legend.length, others: data.otherGroups[0] });
    entries.forEach(function (entry) {
      var button = element("button");
      button.type = "button";
      button.setAttribute("aria-pressed", "false");
      button.setAttribute("data-group", String(entry.index));
      var swatch = element("span", "swatch");
      swatch.style.background = groupColor(entry.index);
      var value = element("span", "value", entry.value === null
        ? number(entry.others) + " other groups"
        : (entry.value === "" ? "(empty)" : shorten(entry.value, 200)));
      if (entry.value !== null) value.title = shorten(entry.value, 2000);
      button.appendChild(swatch);
      button.appendChild(value);
      button.appendChild(element("span", "size", number(entry.size)));
      button.addEventListener("click", function () {
        highlight(highlighted === entry.index ? null : entry.index);
      });
      var item = element("li");
      item.appendChild(button);
      list.appendChild(item);
      legendButtons[entry.index] = button;
    });
  }
  drawLegend();

  var details = document.getElementById("details");
  function showNode(index) {
    details.textContent = "";
    if (index === null) {
      details.appendChild(element("div", "hint", "Hover over or click a node to see its attributes."));
      return;
    }
    var n = data.nodeData[index];
    details.appendChild(element("div", "id", n[0]));
    var table = element("table");
    var rows = [];
    if (grouped) rows.push([data.colorBy, n[4][data.attributes.indexOf(data.colorBy)]]);
    data.attributes.forEach(function (name, i) {
      if (name !== data.colorBy) rows.push([name, n[4][i]]);
    });
    rows.forEach(function (row) {
      if (row[1] === null || row[1] === undefined) return;
      var tr = element("tr");
      tr.appendChild(element("td", "", row[0]));
      tr.appendChild(element("td", "", shorten(row[1], 5000)));
      table.appendChild(tr);
    });
    details.appendChild(table);
  }

  // --- the drawing ------------------------------------------------------------------------------
  var graph = new R.Graph({ multi: true, allowSelfLoops: true, type: "directed" });
  // Sizes follow the edges that were there before the run: the added ones give every node of a
  // group the same degree.
  var degree = new Array(data.nodeData.length).fill(0);
  data.edgeData.forEach(function (e) { if (e[2] !== 1) { degree[e[0]]++; degree[e[1]]++; } });
  var maxDegree = degree.reduce(function (a, b) { return a > b ? a : b; }, 1);

  // Without positions from the file, each group starts on a spot of a circle of its own, its nodes
  // scattered around it (a fixed seed: the same page draws the same picture), which lets the layout
  // settle in few iterations.
  var seed = 2463534242;
  function random() {
    seed ^= seed << 13; seed >>>= 0;
    seed ^= seed >>> 17;
    seed ^= seed << 5; seed >>>= 0;
    return seed / 4294967296;
  }
  // A node's label is its "label" attribute where it has one (Gephi, yEd, GML), else its id.
  var labelAt = data.attributes.indexOf("label");
  var spots = Math.max(1, Math.min(legend.length + 1, PALETTE.length + 1));
  data.nodeData.forEach(function (n, i) {
    var x = n[2], y = n[3];
    if (!data.positions) {
      var spot = n[1] < 0 ? 0 : Math.min(n[1], spots - 1);
      var angle = 2 * Math.PI * spot / spots;
      var r = 30 * Math.sqrt(random());
      var a = 2 * Math.PI * random();
      x = (spots > 1 ? 100 * Math.cos(angle) : 0) + r * Math.cos(a);
      y = (spots > 1 ? 100 * Math.sin(angle) : 0) + r * Math.sin(a);
    }
    graph.addNode(String(i), {
      x: x, y: y,
      size: 2.5 + 5 * Math.sqrt(degree[i] / maxDegree),
      color: groupColor(n[1]),
      label: shorten(labelAt >= 0 && n[4][labelAt] ? n[4][labelAt] : n[0], LABEL_LENGTH),
      group: n[1]
    });
  });
  data.edgeData.forEach(function (e, i) {
    var added = e[2] === 1;
    graph.addEdgeWithKey("e" + i, String(e[0]), String(e[1]), {
      added: added,
      color: added ? tint(groupColor(data.nodeData[e[0]][1])) : EXISTING_EDGE,
      size: added ? 0.6 : 1.4,
      // Arrows only for the edges that were there: the added ones join every two nodes of a group,
      // in the order of the file, which says nothing about the group.
      type: !added && data.directed ? "arrow" : "line",
      zIndex: added ? 0 : 1
    });
  });

  var show = { existing: true, added: true };
  var selected = null; // node key
  var hovered = null;

  var container = document.getElementById("graph");
  var renderer;
  try {
    renderer = new R.Sigma(graph, container, {
      zIndex: true,
      allowInvalidContainer: true,
      labelRenderedSizeThreshold: 7,
      labelFont: "system-ui, DejaVu Sans, sans-serif",
      nodeReducer: function (key, attributes) {
        var out = Object.assign({}, attributes);
        if (highlighted !== null && attributes.group !== highlighted && !isHighlightedOther(attributes.group)) {
          out.color = FADED;
          out.label = null;
          out.zIndex = 0;
        } else if (highlighted !== null) {
          out.zIndex = 1;
        }
        if (key === selected || key === hovered) {
          out.highlighted = true;
          out.zIndex = 2;
        }
        return out;
      },
      edgeReducer: function (key, attributes) {
        var out = Object.assign({}, attributes);
        if (!(attributes.added ? show.added : show.existing)) out.hidden = true;
        else if (highlighted !== null) {
          var ends = graph.extremities(key);
          var inside = ends.every(function (n) {
            var g = graph.getNodeAttribute(n, "group");
            return g === highlighted || isHighlightedOther(g);
          });
          if (!inside) out.hidden = true;
        }
        return out;
      }
    });
  } catch (e) {
    fail("The browser cannot draw this page (" + e.message + "); WebGL is needed.");
    return;
  }
  function isHighlightedOther(group) {
    return highlighted === legend.length && group >= legend.length;
  }

  function highlight(index) {
    highlighted = index;
    legendButtons.forEach(function (b, i) {
      if (b) b.setAttribute("aria-pressed", i === index ? "true" : "false");
    });
    renderer.refresh({ skipIndexation: false });
  }

  renderer.on("enterNode", function (event) {
    hovered = event.node;
    showNode(Number(event.node));
    renderer.refresh({ skipIndexation: true });
  });
  renderer.on("leaveNode", function () {
    hovered = null;
    showNode(selected === null ? null : Number(selected));
    renderer.refresh({ skipIndexation: true });
  });
  renderer.on("clickNode", function (event) {
    selected = event.node;
    showNode(Number(event.node));
    renderer.refresh({ skipIndexation: true });
  });
  renderer.on("clickStage", function () {
    selected = null;
    showNode(null);
    renderer.refresh({ skipIndexation: true });
  });

  document.getElementById("show-existing").addEventListener("change", function (event) {
    show.existing = event.target.checked;
    renderer.refresh();
  });
  document.getElementById("show-added").addEventListener("change", function (event) {
    show.added = event.target.checked;
    renderer.refresh();
  });

  // What the renderer draws, for tests and scripts: every node and edge with the colour, size and
  // visibility the renderer itself holds, and the node's place in the window in CSS pixels.
  function snapshot() {
    var nodes = [];
    var box = container.getBoundingClientRect();
    graph.forEachNode(function (key, attributes) {
      var shown = renderer.getNodeDisplayData(key);
      var at = renderer.graphToViewport({ x: attributes.x, y: attributes.y });
      at = { x: at.x + box.left, y: at.y + box.top };
      nodes.push({
        id: data.nodeData[Number(key)][0], group: attributes.group,
        color: shown ? shown.color : null, hidden: !shown || !!shown.hidden,
        size: shown ? shown.size : 0, x: at.x, y: at.y
      });
    });
    var edges = [];
    graph.forEachEdge(function (key, attributes, source, target) {
      var shown = renderer.getEdgeDisplayData(key);
      edges.push({
        source: data.nodeData[Number(source)][0], target: data.nodeData[Number(target)][0],
        added: attributes.added, color: shown ? shown.color : null,
        hidden: !shown || !!shown.hidden
      });
    });
    return { state: window.korvaneView.state, nodes: nodes, edges: edges };
  }

  // What a click on the node with that id does; false when the page draws no such node.
  function select(id) {
    for (var i = 0; i < data.nodeData.length; i++) {
      if (data.nodeData[i][0] === id) {
        selected = String(i);
        showNode(i);
        renderer.refresh({ skipIndexation: true });
        return true;
      }
    }
    return false;
  }

  window.korvaneView = {
    state: "layout", graph: graph, renderer: renderer, snapshot: snapshot,
    highlight: highlight, select: select, palette: PALETTE.slice(), other: OTHER,
    existingEdgeColor: EXISTING_EDGE, fadedColor: FADED
  };

  function finish() {
    renderer.refresh();
    message.hidden = true;
    window.korvaneView.state = "ready";
    body.setAttribute("data-state", "ready");
  }

  // The layout runs in slices of about 40 ms, so the page keeps answering; it stops after a number
  // of iterations that shrinks as the graph grows, or after 8 seconds.
  if (data.positions || graph.order < 2) {
    finish();
    return;
  }
  var settings = R.forceAtlas2.inferSettings(graph);
  settings.barnesHutOptimize = graph.order > 1000;
  settings.scalingRatio = Math.max(settings.scalingRatio, 10);
  settings.adjustSizes = false;
  // The added edges make each group a clique; at full weight they would pull it into a point.
  function weight(edge, attributes) { return attributes.added ? 0.15 : 1; }
  var total = graph.order + graph.size > 20000 ? 150 : 400;
  var done = 0;
  var perSlice = 5;
  var started = performance.now();
  message.textContent = "Laying out " + number(graph.order) + " nodes\u2026";
  function slice() {
    var t = performance.now();
    var n = Math.min(perSlice, total - done);
    R.forceAtlas2.assign(graph, { iterations: n, settings: settings, getEdgeWeight: weight });
    done += n;
    var spent = performance.now() - t;
    perSlice = Math.max(1, Math.min(200, Math.round(perSlice * 40 / Math.max(spent, 1))));
    if (done >= total || performance.now() - started > 8000) {
      finish();
      return;
    }
    renderer.refresh();
    setTimeout(slice, 0);
  }
  setTimeout(slice, 0);
})();
