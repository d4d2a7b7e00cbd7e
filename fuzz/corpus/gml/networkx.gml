graph [
  directed 1
  multigraph 1
  name "G"
  node [
    id 0
    label "a"
    age 3
    score 0.5
    ok 1
    tags "x"
  ]
  node [
    id 1
    label "b"
    age 4
  ]
  edge [
    source 0
    target 1
    key 0
    weight 2.5
    kind "k1"
  ]
  edge [
    source 0
    target 1
    key 1
    weight 1.0
  ]
]
