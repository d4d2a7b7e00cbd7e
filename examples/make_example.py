#!/usr/bin/env python3
"""Writes the bundled example graph: a research collaboration network.

320 researchers of six universities, each with a department, a city, a research area, a role, the
year they joined, an h-index, a working time and whether they are on leave; 540 co-authorship
edges, mostly between researchers of the same area or department. The same graph is written as
GraphML, as a CSV node table with its edge table, and as node-link JSON.

Deterministic: the same files on every run (a fixed seed, no clock, no locale). Standard library
only. Usage: python3 examples/make_example.py [FOLDER]   (default: the folder of this script)
"""

import json
import os
import random
import sys

SEED = 20100326
NODES = 320
EDGES = 540

CITIES = [("Lyon", 1.0), ("Leipzig", 0.9), ("Porto", 0.7), ("Uppsala", 0.6), ("Bologna", 0.8),
          ("Ghent", 0.5)]
DEPARTMENTS = {
    "Physics": (1.0, ["Condensed matter", "Particle physics", "Optics"]),
    "Chemistry": (0.8, ["Catalysis", "Polymer chemistry"]),
    "Biology": (0.9, ["Genomics", "Ecology", "Neuroscience"]),
    "Computer Science": (1.2, ["Machine learning", "Networks", "Programming languages"]),
    "Mathematics": (0.6, ["Graph theory", "Probability"]),
    "Economics": (0.5, ["Labour economics", "Econometrics"]),
    "Earth & Environment": (0.4, ["Climate", "Hydrology"]),
    "Linguistics": (0.3, ["Phonology", "Computational linguistics"]),
}
ROLES = [("PhD student", 0.35), ("Postdoc", 0.25), ("Lecturer", 0.22), ("Professor", 0.18)]
FIRST = ["Anna", "Ben", "Chiara", "Dmitri", "Elif", "Fatima", "Gustav", "Hélène", "Ingrid",
         "João", "Kasia", "Lars", "Maëlle", "Nils", "Olga", "Pieter", "Quentin", "Rosa", "Søren",
         "Tomás", "Ulla", "Victor", "Wen", "Xavier", "Yara", "Zoë", "Åsa", "Luca", "Mira", "Omar"]
LAST = ["Andersson", "Bianchi", "Costa", "Dubois", "Eriksen", "Fischer", "García", "Hoffmann",
        "Ivanova", "Jansen", "Kowalski", "Lindqvist", "Moreau", "Nowak", "Oliveira", "Peeters",
        "Rossi", "Schmidt", "Tanaka", "Urbán", "Vermeulen", "Weber", "Yilmaz", "Zhang",
        "O'Brien", "van der Berg", "Müller", "Silva"]

NODE_ATTRIBUTES = [("name", "string"), ("department", "string"), ("city", "string"),
                   ("area", "string"), ("role", "string"), ("since", "int"), ("h_index", "int"),
                   ("fte", "double"), ("on_leave", "boolean")]
EDGE_ATTRIBUTES = [("papers", "int"), ("first_paper", "int")]


def weighted(rng, pairs):
    total = sum(w for _, w in pairs)
    x = rng.random() * total
    for value, w in pairs:
        x -= w
        if x < 0:
            return value
    return pairs[-1][0]


def make_graph():
    rng = random.Random(SEED)
    nodes = []
    departments = [(name, weight) for name, (weight, _) in DEPARTMENTS.items()]
    for i in range(NODES):
        department = weighted(rng, departments)
        role = weighted(rng, ROLES)
        seniority = {"PhD student": 2, "Postdoc": 5, "Lecturer": 11, "Professor": 20}[role]
        since = max(1990, 2024 - seniority - rng.randint(0, 6))
        h_index = max(0, int(seniority * rng.uniform(0.6, 1.6)) + rng.randint(-1, 3))
        nodes.append({
            "id": "r%03d" % (i + 1),
            "name": "%s %s" % (rng.choice(FIRST), rng.choice(LAST)),
            "department": department,
            "city": weighted(rng, CITIES),
            "area": rng.choice(DEPARTMENTS[department][1]),
            "role": role,
            "since": since,
            "h_index": h_index,
            "fte": rng.choice([1.0, 1.0, 1.0, 0.8, 0.5]),
            "on_leave": rng.random() < 0.06,
        })

    # Co-authors: mostly the same area, then the same department, sometimes anyone.
    edges = []
    seen = set()
    while len(edges) < EDGES:
        a = rng.randrange(NODES)
        r = rng.random()
        if r < 0.6:
            pool = [j for j in range(NODES) if nodes[j]["area"] == nodes[a]["area"]]
        elif r < 0.85:
            pool = [j for j in range(NODES) if nodes[j]["department"] == nodes[a]["department"]]
        else:
            pool = range(NODES)
        b = rng.choice(list(pool))
        key = (min(a, b), max(a, b))
        if a == b or key in seen:
            continue
        seen.add(key)
        first = max(nodes[a]["since"], nodes[b]["since"]) + rng.randint(0, 3)
        edges.append({
            "id": "e%03d" % (len(edges) + 1),
            "source": nodes[key[0]]["id"],
            "target": nodes[key[1]]["id"],
            "papers": 1 + int(rng.expovariate(0.4)),
            "first_paper": min(first, 2024),
        })
    return nodes, edges


def text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def xml_escape(value):
    return (value.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def write_graphml(path, nodes, edges):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">']
    for i, (name, kind) in enumerate(NODE_ATTRIBUTES):
        lines.append('  <key id="n%d" for="node" attr.name="%s" attr.type="%s"/>' % (i, name, kind))
    for i, (name, kind) in enumerate(EDGE_ATTRIBUTES):
        lines.append('  <key id="e%d" for="edge" attr.name="%s" attr.type="%s"/>' % (i, name, kind))
    lines.append('  <graph id="collaboration" edgedefault="undirected">')
    for node in nodes:
        lines.append('    <node id="%s">' % node["id"])
        for i, (name, _) in enumerate(NODE_ATTRIBUTES):
            lines.append('      <data key="n%d">%s</data>' % (i, xml_escape(text(node[name]))))
        lines.append('    </node>')
    for edge in edges:
        lines.append('    <edge id="%s" source="%s" target="%s">' % (edge["id"], edge["source"],
                                                                  edge["target"]))
        for i, (name, _) in enumerate(EDGE_ATTRIBUTES):
            lines.append('      <data key="e%d">%s</data>' % (i, text(edge[name])))
        lines.append('    </edge>')
    lines.append('  </graph>')
    lines.append('</graphml>')
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def csv_field(value):
    value = text(value)
    if any(c in value for c in ',"\r\n') or value != value.strip():
        return '"' + value.replace('"', '""') + '"'
    return value


def write_csv(nodes_path, edges_path, nodes, edges):
    with open(nodes_path, "w", encoding="utf-8", newline="\n") as f:
        f.write(",".join(["Id"] + [name for name, _ in NODE_ATTRIBUTES]) + "\n")
        for node in nodes:
            f.write(",".join(csv_field(node[k]) for k in ["id"] + [n for n, _ in NODE_ATTRIBUTES])
                    + "\n")
    with open(edges_path, "w", encoding="utf-8", newline="\n") as f:
        f.write(",".join(["Source", "Target", "Type", "Id"] + [n for n, _ in EDGE_ATTRIBUTES])
                + "\n")
        for edge in edges:
            row = [edge["source"], edge["target"], "Undirected", edge["id"]]
            row += [edge[n] for n, _ in EDGE_ATTRIBUTES]
            f.write(",".join(csv_field(v) for v in row) + "\n")


def write_json(path, nodes, edges):
    document = {
        "directed": False,
        "multigraph": False,
        "graph": {},
        "nodes": [dict(node) for node in nodes],
        "links": [dict(edge) for edge in edges],
    }
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        json.dump(document, f, ensure_ascii=False, indent=1)
        f.write("\n")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    nodes, edges = make_graph()
    write_graphml(os.path.join(folder, "collaboration.graphml"), nodes, edges)
    write_csv(os.path.join(folder, "collaboration.csv"),
              os.path.join(folder, "collaboration.edges.csv"), nodes, edges)
    write_json(os.path.join(folder, "collaboration.json"), nodes, edges)


if __name__ == "__main__":
    main()
