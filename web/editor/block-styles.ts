// Style sheets of the live editor's block widgets, formulas and diagrams
// (kept apart from the modules so that they also load outside a bundler).
import './blocks/blocks.css';
import './math/math.css';
import './diagrams/diagrams.css';
