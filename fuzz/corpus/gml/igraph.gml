Creator "igraph version 0.10.2 Tue Dec 22 10:26:34 2026"
Version 1
graph
[
  directed 1
  node
  [
    id 0
    name "a"
    size 1
    score 0.5
  ]
  node
  [
    id 1
    name "b"
    size 2
    score 1.5
  ]
  node
  [
    id 2
    name "c"
    size 3
    score 2
  ]
  edge
  [
    source 0
    target 1
    weight 1.5
    kind "x"
  ]
  edge
  [
    source 0
    target 1
    weight 2.5
    kind "y"
  ]
  edge
  [
    source 1
    target 2
    weight 3.5
    kind "z"
  ]
]
