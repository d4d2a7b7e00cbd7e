// What korvane's page needs of the renderer, as one global: window.KorvaneRenderer.
import Graph from "graphology";
import forceAtlas2 from "graphology-layout-forceatlas2";
import Sigma from "sigma";

export { Graph, Sigma, forceAtlas2 };
