Creator	"yFiles"
Version	"2.17"
graph
[
	hierarchic	1
	label	""
	directed	1
	node
	[
		id	0
		label	"A"
		graphics
		[
			x	100.0
			y	50.0
			type	"rectangle"
			fill	"#FFCC00"
		]
		LabelGraphics
		[
			text	"A"
			fontSize	12
		]
	]
	node
	[
		id	1
		label	"B &amp; C"
	]
	edge
	[
		source	0
		target	1
		graphics
		[
			fill	"#000000"
			Line [ point [ x 1.0 y 2.0 ] point [ x 3.0 y 4.0 ] ]
		]
	]
]
