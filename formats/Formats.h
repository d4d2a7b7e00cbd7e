// Reading and writing graph files: GraphML, GEXF, CSV tables, node-link JSON, GML; DOT for drawing.
//
// Readers throw `FormatError` (file, line, column, what) for input they reject and report what they
// accept with a remark through `ReadOptions::warn` (same position fields). They never leave a
// half-built document behind: on error nothing is returned. Writers stream to the given output and
// report nothing; the caller checks the stream. Output order is deterministic: nodes and edges in
// id order, properties in file order then in the graph's order.
//
// Positions count lines and columns from 1; columns count bytes (a UTF-8 BOM not included). A
// stream that fails while being read throws std::ios_base::failure.
//
// Common rules of the readers:
// - Node ids are unique; an edge naming a node the file does not have is an error in every format
//   (also in CSV, where Gephi would add the node: a node table is always given, so a missing id
//   is a typo more often than an intent).
// - One property per name covers nodes and edges; a name typed differently for each is kept as a
//   string property holding each value's text, with a warning (see Document.h).
// - Values from the file are recorded per element in `PropertyMeta`, so that a value equal to its
//   type's default is written back and a missing one stays missing.
// - A file declares at most 65536 attributes (GraphML keys, fields of one CSV record, distinct
//   JSON attribute names and graph values); more is an error. Each costs about a kilobyte and a
//   few bytes declare one, so that bound keeps memory in proportion to the input.
//
// GraphML (readGraphML / writeGraphML). Reads the whole input, expands the internal entities its
// DOCTYPE declares (formats/XmlEntities.h: at most 16 MiB in all; external and parameter entities
// are refused, so no file is read and nothing fetched) and parses it with pugixml; a graph whose
// nodes come before its edges and which nests no graph (what most tools write) is parsed in pieces
// of about a MiB, each read and freed before the next, so that no tree of the whole file is held
// (the document, warnings and errors are those of the whole file parsed at once, which is what is
// done otherwise); nesting depth costs no stack. Keys: attr.type boolean, int,
// long, float, double, string; a missing attr.type is string, "integer" is int, a missing attr.name
// is the key id (each with a warning, except for yEd's yfiles.type keys, which have neither by
// design); any other attr.type (graph-tool's vector_float, python_object) is read as text, with one
// warning per key, and written back under its name. `for` is any domain of the schema: all (the
// default), graph, node, edge, and graphml, hyperedge, port, endpoint, whose keys are kept as XML
// and written back. One key id may serve a node key and an edge key (TinkerPop); ids clash only
// where domains overlap. A name declared twice for one kind of element is an error. `<default>` is
// applied. Values: strings as written; others trimmed; booleans true/false/1/0/yes/no in any case;
// doubles also INF, -INF, NaN and C's hexadecimal form (graph-tool); an int past 32 bits is kept as
// the 64-bit value it is, and an integer past 64 bits turns the key's values into text, kept
// exactly (one warning per key); other junk is an error. Data holding elements (yEd's graphics,
// resources) is kept as its XML text in a string property and written back as it was, with one
// warning per file; yEd's y:NodeLabel and y:EdgeLabel texts become the property "label" when the
// file has none (not written back to GraphML, whose graphics hold them). A <graph> nested in a
// <node> (yEd groups) is a subgraph of the graph it stands in (see Document.h), written back
// nested. Other attributes of keys, nodes and edges (yfiles.type, yfiles.foldertype, sourceport),
// the root's namespace declarations and the graphml element's own data are kept and written back.
// Errors: undeclared data key, a key used on the wrong kind of element, a second value for one key,
// duplicate node ids, edges to missing nodes, hyperedges, graphs nested in edges, malformed XML,
// refused entities. Warnings: no namespace, several graphs (the first is read), no edgedefault
// (undirected), nodes after edges, data of nested graphs (not read). Positions are those of the
// element's '<' (unknown, 0, for files pugixml had to convert from another encoding than UTF-8).
// Texts are kept as bytes, also those that are not UTF-8. The writer declares every key with `for`
// and `attr.type` (never "integer"), keeps the file's key ids, types and defaults where the values
// still fit them (an int that grew past 32 bits is written as long), writes one key for="all" back
// as one, writes `edgedefault` and, only where the file had it, an edge's own `directed`; doubles
// read back to the same value (INF, -INF, NaN as XML Schema writes them); a NUL byte, which XML
// cannot hold, is written as U+FFFD.
//
// CSV (readCSV / writeCSVNodes / writeCSVEdges), in Gephi's spreadsheet conventions. Node table:
// Id (required), Label, other columns as node properties. Edge table: Source, Target (required),
// Type ("undirected" in any case is undirected, anything else directed, empty: the graph's),
// Id, Label, Weight (double), other columns as edge properties. Special names match
// case-insensitively after trimming; Label and Weight become the properties "label" and
// "weight". RFC 4180 quoting; CRLF, LF or CR; a BOM skipped; blank lines skipped; spaces around
// plain fields trimmed. An empty plain cell is a missing value; a quoted empty cell is an empty
// text (in a string column; in a typed column a missing value). A column's type is the first of
// integer, double, boolean whose text every non-empty cell is (exactly: "1" and "0" make an
// integer column), else string; `ReadOptions::columnTypes` forces it (names matched like special
// names; a forced type naming no column is a warning, an unknown type name an error, a cell that
// is not of the forced type an error). A table whose every edge is undirected gives an undirected
// graph. The writers write Id, Label, then the node properties; Source, Target, Type (when some
// edge has a direction of its own or the graph is undirected), Id (when some edge has one),
// Label, Weight, then the edge properties; a property whose name repeats a column already
// written (case-insensitively: "id" beside Id) is written as "_id" (more "_" until free), with a
// warning. A property with a default is written for every element (CSV has no defaults); the
// graph's own values have no place and are named in a warning. Fields are quoted when they hold the
// separator, a quote, CR or LF, start or end with a blank, or are a present empty text. UTF-8, no
// BOM, LF. The reader reads in blocks; a record costs about twice its size, whatever its line
// length.
//
// JSON (readJSON / writeJSON / writeCytoscapeJSON). The reader takes three forms. node-link
// JSON: {"directed", "multigraph", "graph": {...}, "nodes": [{"id", ...}], "links" (or "edges"):
// [{"source", "target", ...}]}; d3's: the same without node ids, each node known by its index,
// which links name (read undirected, without a warning); Cytoscape's: {"data": {graph values},
// "elements": {"nodes": [{"data": {"id", ...}}], "edges": [{"data": {"id", "source", "target",
// ...}}]}} or "elements" as one array whose members say their "group" (or are edges by having a
// source and a target), directed; a node's "parent" (Cytoscape's compound nodes) nests it in a
// graph held by that node, as a GraphML group; members of an element beside "data" (position,
// classes) are not read. A document of none of these forms ({}, {"graph": {}}) is an error, not an
// empty graph. Read with nlohmann-json's SAX parser (no tree; no recursion). Ids are strings or
// numbers, kept as which they were (`Document::numericNodeIds`); a link's "id" is the edge id.
// Attribute types come from the values: booleans, integers, doubles (integers mixed with floats are
// doubles; the strings "NaN", "Infinity", "-Infinity" among numbers are doubles), strings; an
// object or array is kept as its JSON text in a string property whose file type is "json" and
// written back as JSON; any other mix of kinds is read as text with a warning; null is a missing
// value (an attribute that is only ever null is not read). The bare NaN, Infinity and -Infinity
// that Python's json writes are read as those strings, hence as doubles among numbers. A missing
// "directed" is undirected, with a warning; errors: not an object at the top, a node without an
// id (when others have one), duplicate ids, a link without or to a missing end, wrong member types,
// a key repeated in one object, both "links" and "edges", both "elements" and "nodes", malformed
// JSON. The node-link writer writes "links", one element per line, doubles with a fraction or
// exponent, NaN and the infinities as the strings above, bytes that are not UTF-8 as U+FFFD, and
// "multigraph" true when the document says so or edges are parallel. The Cytoscape writer writes
// ids as strings, generates unique ids for edges without one, and gives a node of a nested graph
// the "parent" of Cytoscape's compound nodes (the node-link writer writes it too, as an attribute).
// JSON has no defaults: a property with a default is
// written for every element. A property named as a field of the format ("id"; "source", "target"
// for links; "parent" in Cytoscape) is written as "_id" (more "_" until free), with a warning.
//
// GML (readGML / writeGML), as igraph, networkx, Cytoscape, yEd and Pajek exchange it: nested
// `key value` lists, `[ ]`, integers, reals, quoted strings with HTML-style references, `#`
// comments. The first `graph [ ... ]` is read (others skipped with a warning; keys outside it
// ignored): `directed` and `multigraph` (0 or 1; both 0 when missing), `node [ id ... ]` (an
// integer or a string; its text is the node's id), `edge [ source target id? ... ]`, any other
// key of the graph a graph value. Every other key of a node or edge is a property: integers give
// an integer property, reals (with integers a double holds exactly) a double one, strings a
// string one; a nested list (graphics, yEd's LabelGraphics) its GML text in a string property of
// file type "list", which the writer writes back as the list; integers beyond 64 bits their text
// (file type "int", written back unquoted); any other mix is text, with a warning. `label` is the
// property "label". Errors: no graph list, a duplicate node id, an edge to a missing node, a
// node without an id, an edge without a source or target, a second value of a key in one node
// or edge, a key without a value, an unterminated string or list, a stray ']', a value that is
// no number, string or list, directed or multigraph other than 0 or 1. The writer writes what
// networkx and igraph read: `directed`, `multigraph 1` when the document says so or edges are
// parallel, integer ids (the nodes' own when every id is an integer, else 0..n-1), `label` for
// every node (the "label" property, or the node's id text when there is none; renumbered ids keep
// their text as `name`), strings with every byte outside printable ASCII, '&' and '"' as a
// numeric reference, reals always with a decimal point (+INF, -INF, NAN), booleans as 1 and 0.
// Names that are no GML key get their other bytes replaced by '_' (and a leading '_' before a
// digit); a name that GML uses itself (id, source, target, label or name where written) gets a
// trailing '_'. An edge's own directedness is not written: GML has none.
//
// GEXF (readGEXF / writeGEXF), Gephi's format, versions 1.1 to 1.3 read, 1.3 or 1.2 written.
// The first <graph>: `defaultedgetype` directed, undirected (also when missing) or mutual, and an
// edge's own `type` (directed 1, undirected 2, mutual 3 in Document::edgeDirected; mutual counts
// as undirected elsewhere); its other attributes (timeformat, name, ...; not mode, which follows
// from the content) and <meta>'s lastmodifieddate, creator, description and keywords are graph
// values, written back where they were. `<attributes class="node|edge" mode>` declare typed
// attributes: integer, long, short, byte (integers), float, double, boolean, and the texts string,
// liststring, anyURI, date and GEXF 1.3's other types; an unknown type is text, with a warning; the
// type is kept for writing. One property per title over both classes (text when the two types
// differ, with a warning).
// `<default>` is applied. `<attvalue for value>` names its attribute by id or, failing that, by
// title (networkx and some Gephi versions); a value not of its type is an error. A dynamic
// attribute (mode="dynamic") keeps each element's attvalues, with their times, as their XML text,
// written back as they were; a static one ignores times, with a warning. GEXF's own fields are
// properties of fixed names (see GexfNames.h): label, pid, start, end, startopen, endopen,
// spells (its XML), weight and kind of edges, and viz:r, viz:g, viz:b, viz:a (colour),
// viz:x, viz:y, viz:z (position), viz:size, viz:thickness, viz:shape, viz:uri. An attribute
// titled like one of them (networkx declares its edges' "kind" data) is the same property, written
// back as the attribute it was; one element giving both is an error. Nested <nodes>
// (and <edges>) inside a node are read as the node's children: each child's pid is the parent's
// id, and every parent node holds a subgraph, named after its id, of its own parent's subgraph
// (or of the root) with its descendants. Errors: malformed XML, a character reference naming no
// XML character (&#0;, &#1;, surrogates), not a gexf root, no graph, a bad defaultedgetype or edge
// type, an attribute without an id or declared twice, a node without an id, a duplicate node id,
// an edge without or to a missing end, an attvalue naming no attribute of its class, a second
// value of one field for one element, a pid naming no node, a pid cycle, more than 100 levels or
// 16384 parent nodes. The writer writes one declaration per property and class with the type that
// holds every value (the file's where it still does; otherwise long, double, boolean or string),
// the file's attribute ids where unique, an edge's id where it has one (Gephi and networkx make
// their own for the others),
// doubles as Java reads them (NaN, Infinity, -Infinity), GEXF's own fields where they belong
// (a viz:color with the channels there are), a node's pid as its attribute (the flat form of the
// hierarchy; a node of a nested graph, as GraphML's reader gives them, gets the holding node's id),
// control characters but tab, LF and CR (which XML cannot hold) as U+FFFD, and mode="dynamic" when
// times are written. Other graph values whose names are XML names go on <graph>.
//
// DOT (writeDOT): `digraph` or `graph` with `->` or `--`; every id quoted, `"` and `\` escaped;
// each element's properties as [name="value"] (names that are not identifiers quoted), so that
// labels and the run's "addEdgeProperty" show; an edge of the other kind than the graph's gets
// dir="none" or dir="forward". Graph-level values are not written.
#ifndef KORVANE_FORMATS_FORMATS_H
#define KORVANE_FORMATS_FORMATS_H

#include "formats/Document.h"
#include "formats/Progress.h"

#include <functional>
#include <istream>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

namespace korvane {

enum class Format { GraphML, CSV, JSON, CYJS, DOT, GML, GEXF, HTML };

/// The format a file name implies (".graphml", ".xml", ".csv", ".tsv", ".json", ".cyjs", ".dot",
/// ".gv", ".gml", ".gexf", ".html", ".htm", any case); false when it implies none. HTML is written
/// only (HtmlPage.h).
bool formatFromFileName(const std::string& fileName, Format& format);
/// The format of a name as given to --from / --to ("graphml", "csv", "json", "cyjs", "dot", "gml",
/// "gexf", "html").
bool formatFromName(const std::string& name, Format& format);

struct ReadOptions {
  std::string fileName = "-"; // used in messages
  /// Called for each warning: (file, line, column, what).
  std::function<void(const std::string&, unsigned long, unsigned long, const std::string&)> warn;
  // CSV only:
  char separator = ',';
  /// CSV column types forced by the user: column name -> "string", "integer", "double", "boolean".
  std::map<std::string, std::string> columnTypes;
  /// Bytes parsed of the input's size (see Progress.h); empty for none.
  ProgressReport progress;
  /// Threads that may parse the input (a CSV node table given in memory); 1 parses on the calling
  /// thread only. The document, the warnings and the first error are the same for every count.
  unsigned int threads = 1;
  /// CSV only: bytes of a node table read as one piece on one thread; 0 lets the reader choose
  /// from the table's size and the threads. Tests make it small to cut tables everywhere.
  std::size_t csvChunkBytes = 0;
  /// GraphML only: bytes of the graph's content parsed as one piece, so that only one piece's tree
  /// is held at a time; 0 lets the reader choose, `wholeDocument` parses the file as one document.
  /// The document, the warnings and the errors are the same for every size. Tests make it small.
  std::size_t graphmlPieceBytes = 0;
  static constexpr std::size_t wholeDocument = std::numeric_limits<std::size_t>::max();
};

struct WriteOptions {
  /// Called for each warning of a writer (what it had to change to write the document).
  std::function<void(const std::string&)> warn;
  /// Threads that may format the file's elements (CSV, GraphML without nesting, JSON); 1 formats on
  /// the calling thread only. The bytes written are the same for every count.
  unsigned int threads = 1;
  /// Elements written of the file's elements (see Progress.h); empty for none.
  ProgressReport progress;
  /// CSV only: a cell beginning with '=', '+', '-' or '@' (a number aside) is written with a
  /// leading apostrophe, so that a spreadsheet shows it as text instead of running it. Off by
  /// default: the data is written as it is, with one warning per table that holds such cells.
  bool escapeFormulas = false;
  /// GEXF only: "1.3", or "1.2" for readers that know only 1.2 (Gephi before 0.10, networkx 2).
  std::string gexfVersion = "1.3";
};

// Each reader also takes the whole input as a buffer already in memory, which it reads without
// copying: the GraphML and JSON readers take the string over (GraphML parses it where it stands),
// the CSV reader tokenizes the views as they are. A stream is read whole (GraphML, JSON) or in
// blocks (CSV) first.

Document readGraphML(std::istream& in, const ReadOptions& options);
Document readGraphML(std::string text, const ReadOptions& options);
void writeGraphML(std::ostream& out, const Document& doc,
                  const WriteOptions& options = WriteOptions());

/// A node table, and optionally an edge table (edges may be null). Messages about the edge table
/// name edgesFileName (options.fileName when it is empty).
Document readCSV(std::istream& nodes, std::istream* edges, const ReadOptions& options,
                 const std::string& edgesFileName = std::string());
Document readCSV(std::string_view nodes, const std::string_view* edges, const ReadOptions& options,
                 const std::string& edgesFileName = std::string());
void writeCSVNodes(std::ostream& out, const Document& doc, char separator = ',',
                   const WriteOptions& options = WriteOptions());
void writeCSVEdges(std::ostream& out, const Document& doc, char separator = ',',
                   const WriteOptions& options = WriteOptions());

/// Node-link, d3 and Cytoscape JSON alike (the reader tells them apart).
Document readJSON(std::istream& in, const ReadOptions& options);
Document readJSON(std::string text, const ReadOptions& options);
void writeJSON(std::ostream& out, const Document& doc,
               const WriteOptions& options = WriteOptions());
/// Cytoscape JSON (.cyjs), which Cytoscape desktop imports and Cytoscape.js takes as `elements`.
void writeCytoscapeJSON(std::ostream& out, const Document& doc,
                        const WriteOptions& options = WriteOptions());

void writeDOT(std::ostream& out, const Document& doc, const WriteOptions& options = WriteOptions());

Document readGML(std::istream& in, const ReadOptions& options);
Document readGML(std::string text, const ReadOptions& options);
void writeGML(std::ostream& out, const Document& doc);

Document readGEXF(std::istream& in, const ReadOptions& options);
Document readGEXF(std::string text, const ReadOptions& options);
/// In options.gexfVersion's version (1.3 when it names none).
void writeGEXF(std::ostream& out, const Document& doc,
               const WriteOptions& options = WriteOptions());
/// Whether name is a GEXF version writeGEXF writes ("1.3", "1.2").
bool gexfVersionFromName(const std::string& name);

// One entry point per direction over every format, for hosts that take the format as data (the
// command line, the Python module): a format added above is added here and reaches them all.

/// The name formatFromName takes for format ("graphml", "csv", "json", ...).
const char* formatName(Format format);
/// Every format's name, in the enumeration's order, comma-separated ("graphml, csv, json, ...").
std::string formatNameList();
/// Whether format can be read (DOT and HTML are written only).
bool isReadable(Format format);
/// Reads a document of a readable format from text held in memory; for CSV, edges is the edge
/// table (or null) and edgesFileName its name in messages. Throws FormatError as the readers do,
/// and std::invalid_argument for a format that cannot be read.
Document readDocument(Format format, std::string text, const std::string_view* edges,
                      const ReadOptions& options, const std::string& edgesFileName = std::string());
/// Writes doc in format to out; for CSV, out receives the node table and edgesOut (required) the
/// edge table; HTML is the page of the graph alone (no run, no colouring: see HtmlPage.h for more).
void writeDocument(Format format, std::ostream& out, std::ostream* edgesOut, const Document& doc,
                   char separator = ',', const WriteOptions& options = WriteOptions());

} // namespace korvane

#endif
