"""Small readers of the graph files korvane writes, written apart from korvane's own.

Each reader answers a `Graph`: node ids in file order, node attributes, edges in file order with
their attributes. Values are normalised (`norm`) so that the same value written by two formats
compares equal: "1.0", 1.0 and "1" are one number, "true" and True one boolean.
"""

import csv
import html
import io
import json
import re
import xml.etree.ElementTree as ET

GRAPHML_NS = "{http://graphml.graphdrawing.org/xmlns}"


def norm(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        return float(value)
    text = str(value)
    if text.lower() in ("true", "false"):
        return text.lower() == "true"
    try:
        return float(text)
    except ValueError:
        return text


class Graph:
    def __init__(self, directed=True):
        self.directed = directed
        self.nodes = []        # ids in order
        self.node_attrs = {}   # id -> {name: normalised value}
        self.edges = []        # (source, target, {name: normalised value}), the edge id aside
        self.edge_ids = []

    def add_node(self, node_id, attrs):
        self.nodes.append(node_id)
        self.node_attrs[node_id] = {k: norm(v) for k, v in attrs.items() if v not in (None, "")}

    def add_edge(self, source, target, attrs, edge_id=None):
        self.edge_ids.append(edge_id)
        self.edges.append((source, target,
                           {k: norm(v) for k, v in attrs.items() if v not in (None, "")}))

    def edge_multiset(self, attribute):
        """(source, target, value of attribute or None) for every edge, counted."""
        counts = {}
        for s, t, attrs in self.edges:
            key = (s, t, attrs.get(attribute))
            counts[key] = counts.get(key, 0) + 1
        return counts


def _tag(element):
    return element.tag.split("}")[-1]


def read_graphml(text):
    root = ET.fromstring(text.encode("utf-8") if isinstance(text, str) else text)
    keys = {}
    defaults = {"node": {}, "edge": {}}
    for key in root:
        if _tag(key) != "key":
            continue
        name = key.get("attr.name", key.get("id"))
        keys[key.get("id")] = name
        for child in key:
            if _tag(child) == "default":
                for domain in ("node", "edge"):
                    if key.get("for", "all") in (domain, "all"):
                        defaults[domain][name] = child.text or ""
    graph_element = next(e for e in root if _tag(e) == "graph")
    graph = Graph(graph_element.get("edgedefault", "undirected") == "directed")
    for element in graph_element:
        data = {}
        for child in element:
            if _tag(child) == "data":
                data[keys[child.get("key")]] = child.text or ""
        if _tag(element) == "node":
            graph.add_node(element.get("id"), {**defaults["node"], **data})
        elif _tag(element) == "edge":
            graph.add_edge(element.get("source"), element.get("target"),
                           {**defaults["edge"], **data}, element.get("id"))
    return graph


def read_json(text):
    document = json.loads(text)
    graph = Graph(bool(document.get("directed", False)))
    for node in document["nodes"]:
        graph.add_node(str(node["id"]), {k: v for k, v in node.items() if k != "id"})
    for link in document.get("links", document.get("edges", [])):
        graph.add_edge(str(link["source"]), str(link["target"]),
                       {k: v for k, v in link.items() if k not in ("source", "target", "id")},
                       link.get("id"))
    return graph


def _rows(text, separator):
    return list(csv.reader(io.StringIO(text.lstrip("\ufeff")), delimiter=separator))


def read_csv(nodes_text, edges_text=None, separator=","):
    rows = [r for r in _rows(nodes_text, separator) if r]
    header = [h.strip() for h in rows[0]]
    id_column = [h.lower() for h in header].index("id")
    graph = Graph(True)
    for row in rows[1:]:
        attrs = {header[i]: row[i].strip() for i in range(len(header)) if i != id_column}
        graph.add_node(row[id_column].strip(), attrs)
    if edges_text is not None:
        rows = [r for r in _rows(edges_text, separator) if r]
        header = [h.strip() for h in rows[0]]
        lower = [h.lower() for h in header]
        s, t = lower.index("source"), lower.index("target")
        types = set()
        for row in rows[1:]:
            attrs = {header[i]: row[i].strip() for i in range(len(header))
                     if i not in (s, t) and lower[i] not in ("type", "id")}
            if "type" in lower:
                types.add(row[lower.index("type")].strip().lower())
            edge_id = row[lower.index("id")].strip() if "id" in lower else None
            graph.add_edge(row[s].strip(), row[t].strip(), attrs, edge_id or None)
        graph.directed = types != {"undirected"}
    return graph


_GML_TOKEN = re.compile(r'\s+|#[^\n]*|(?P<open>\[)|(?P<close>\])|"(?P<string>[^"]*)"|'
                        r'(?P<word>[^\s\[\]"#]+)')


def _gml_value(word):
    try:
        return int(word)
    except ValueError:
        return float(word)


def _gml_lists(text):
    """The GML text as nested lists of (key, value) pairs."""
    stack = [[]]
    key = None
    for match in _GML_TOKEN.finditer(text):
        if match["open"]:
            stack.append([])
            stack[-2].append((key, stack[-1]))
            key = None
        elif match["close"]:
            stack.pop()
        elif match["string"] is not None:
            stack[-1].append((key, html.unescape(match["string"])))
            key = None
        elif match["word"]:
            if key is None:
                key = match["word"]
            else:
                stack[-1].append((key, _gml_value(match["word"])))
                key = None
    return stack[0]


def read_gml(text):
    """Nodes are named by their label when they have one (as networkx reads GML); nested lists
    are left out."""
    graph_items = next(v for k, v in _gml_lists(text) if k == "graph")
    flags = dict((k, v) for k, v in graph_items if not isinstance(v, list))
    graph = Graph(flags.get("directed", 0) == 1)
    names = {}
    for key, items in graph_items:
        if key != "node":
            continue
        attrs = dict((k, v) for k, v in items if not isinstance(v, list))
        name = str(attrs.pop("label", attrs["id"]))
        names[attrs.pop("id")] = name
        graph.add_node(name, attrs)
    for key, items in graph_items:
        if key != "edge":
            continue
        attrs = dict((k, v) for k, v in items if not isinstance(v, list))
        edge_id = attrs.pop("id", None)
        graph.add_edge(names[attrs.pop("source")], names[attrs.pop("target")], attrs,
                       None if edge_id is None else str(edge_id))
    return graph


def read_gexf(text):
    """Declared attributes by title, and label and weight (GEXF's own fields) as attributes."""
    root = ET.fromstring(text.encode("utf-8") if isinstance(text, str) else text)
    graph_element = next(e for e in root if _tag(e) == "graph")
    graph = Graph(graph_element.get("defaultedgetype", "undirected") == "directed")
    titles = {"node": {}, "edge": {}}
    defaults = {"node": {}, "edge": {}}
    for block in graph_element:
        if _tag(block) != "attributes":
            continue
        for attribute in block:
            titles[block.get("class")][attribute.get("id")] = attribute.get("title")
            for child in attribute:
                if _tag(child) == "default":
                    defaults[block.get("class")][attribute.get("title")] = child.text or ""

    def values(element, cls, own):
        attrs = dict(defaults[cls])
        attrs.update({k: element.get(k) for k in own if element.get(k) is not None})
        for child in element:
            if _tag(child) == "attvalues":
                for value in child:
                    attrs[titles[cls][value.get("for")]] = value.get("value")
        return attrs

    for part in graph_element:
        if _tag(part) == "nodes":
            for node in part:
                graph.add_node(node.get("id"), values(node, "node", ("label",)))
    for part in graph_element:
        if _tag(part) == "edges":
            for edge in part:
                graph.add_edge(edge.get("source"), edge.get("target"),
                               values(edge, "edge", ("label", "weight")), edge.get("id"))
    return graph
