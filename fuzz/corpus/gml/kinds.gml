# every kind of value, edges before nodes
graph [ directed 0 multigraph 1 ratio -.5 big 123456789012345678901234
  edge [ source 2 target 1 id "e&#955;" w 1 w2 +INF ]
  edge [ source 1 target 2 w 2.5e-3 w2 NAN ]
  node [ id 1 s "&lt;a&gt; &#x1F600;" m 1 ]
  node [ id 2 s "" m "x" nested [ a [ b "c" ] ] ]
]
