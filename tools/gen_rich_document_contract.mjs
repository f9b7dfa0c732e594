// Writes the built-in rich-document contract as Velto text, embedded in C++ as raw string chunks.
// The key tables and the closed-map definitions are built from the same rows, so they cannot drift.
//   node tools/gen_rich_document_contract.mjs            writes the .cpp
//   node tools/gen_rich_document_contract.mjs --print    prints the Velto text
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

// ---- value model -------------------------------------------------------------------------
const sym = (name) => ({ k: 'sym', name });
const txt = (s) => ({ k: 'text', s });
const num = (text) => ({ k: 'num', text: String(text) });
const bool = (b) => ({ k: 'bool', b });
const refv = (name) => ({ k: 'refv', name });
const seq = (...items) => ({ k: 'seq', items });
const map = (...entries) => ({ k: 'map', entries });
const unit = (u, n) => ({ k: 'ann', anns: [u], v: num(n) });
const syms = (...names) => seq(...names.map(sym));

// ---- rules -------------------------------------------------------------------------------
const ref = (name) => map(['ref', txt(name)]);
const T = (type, ...more) => map(['type', sym(type)], ...more);
const text = T('text');
const nonEmptyText = T('text', ['min', num(1)]);
const nonEmptyBytes = T('bytes', ['min', num(1)]);
const int = T('int');
const intMin = (n) => T('int', ['min', num(n)]);
const boolean = T('bool');
const anyValue = T('any');
const oneOf = (...values) => map(['enum', seq(...values.map((v) => (typeof v === 'string' ? sym(v) : v)))]);
const anyOf = (...rules) => map(['any-of', seq(...rules)]);
const seqOf = (items, min, max) => {
  const e = [['type', sym('seq')], ['items', items]];
  if (min !== undefined) e.push(['min', num(min)]);
  if (max !== undefined) e.push(['max', num(max)]);
  return map(...e);
};
const mapOf = (values, min) => {
  const e = [['type', sym('map')], ['values', values]];
  if (min !== undefined) e.push(['min', num(min)]);
  return map(...e);
};
const tuple = (...rules) => T('seq', ['tuple', seq(...rules)]);
const tagged = (tag, content) => T('tagged', ['tag', num(tag)], ['content', content]);
const annotatedWith = (annotations, value) => tagged(70101, tuple(annotations, value));
const openMap = (fields, required = []) => {
  const e = [['type', sym('map')], ['fields', map(...fields)]];
  if (required.length) e.push(['required', seq(...required.map(txt))]);
  return map(...e);
};
// A closed map; fields are written in name order.
const closedMap = (fields, required = []) => {
  const sorted = [...fields].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  const e = [['type', sym('map')], ['closed', bool(true)], ['fields', map(...sorted)]];
  if (required.length) e.push(['required', seq(...[...required].sort().map(txt))]);
  return map(...e);
};

const G = '@vocab/graphic/v0#';
const U = '@vocab/ui/v0#';

// ---- key tables: [key, requirement, rule, holds] -----------------------------------------
const R = 'required', O = 'optional', C = 'conditional';

const keysRows = [
  ['conforms', R, ref('declaration'), 'the vocabulary the document declares'],
  ['title', R, ref('text-name'), "the document's name and accessible title; not a heading"],
  ['status', R, oneOf('draft', 'provisional', 'final', 'superseded'), 'what the document is'],
  ['at', R, ref('timestamp'), 'the date it was last true of itself'],
  ['locale', R, ref('locale-keys'), 'language and writing direction'],
  ['flow', R, oneOf('paginated', 'reflowable'), 'whether pages exist'],
  ['defaults', R, ref('properties'), 'a value for every property whose default is :required; the root of resolution'],
  ['content', C, seqOf(ref('block')), 'the ordered blocks; required unless the document is a style sheet'],
  ['pages', C, mapOf(ref('page-keys')), 'page masters; required when flow is :paginated, refused when :reflowable'],
  ['styles', O, mapOf(ref('style-keys')), 'declared styles'],
  ['fonts', C, mapOf(ref('font-keys')), 'font families; required if a family resolves to one that is not generic'],
  ['resources', C, mapOf(ref('resource-keys')), 'assets; required if a figure, image run or attachment names one'],
  ['attachments', O, mapOf(ref('attachment-keys')), 'files carried beside the content'],
  ['inks', C, mapOf(ref('ink-keys')), 'colourants; required if a colour resolves to one'],
  ['bibliography', C, mapOf(ref('bibliography-entry-keys')), 'works cited; required if a cite run names one'],
  ['citations', C, ref('citation-keys'), 'citation style, sort and numbering; required if bibliography is present'],
  ['variants', O, mapOf(ref('variant-keys')), 'declared variant flags'],
  ['narration', O, mapOf(ref('narration-keys')), 'recorded narration aligned to blocks'],
  ['numbering', C, mapOf(ref('numbering-keys')), 'numbering schemes; required if a list, section or note is numbered'],
  ['notes', C, mapOf(ref('note-keys')), 'note bodies; required if a note run names one'],
  ['metadata', O, ref('metadata-keys'), 'what the document asserts about itself'],
  ['state', C, mapOf(ref(U + 'state-entry')), 'form state; required if a field binds into it'],
  ['types', C, mapOf(ref(U + 'type-keys')), 'required if state names a type that is not a kernel type'],
  ['intents', C, mapOf(ref(U + 'intent-keys')), 'required if a form declares a submission'],
  ['derived', O, mapOf(ref('derived-block-keys')), 'block types derived over the kernel'],
  ['uses', O, seqOf(ref('declaration'), 1), 'documents this one depends on'],
  ['requires', O, seqOf(ref('symbol'), 1), 'capabilities the document cannot do without'],
  ['targets', O, seqOf(ref('declaration'), 1), 'target profiles and lects the document claims'],
  ['checks', O, seqOf(ref('check-keys'), 1), 'expectations against the observables'],
  ['source', O, ref('source-keys'), 'provenance of a converted document'],
  ['doc', O, ref('text-note'), 'prose on what the document is for'],
  ['signatures', O, seqOf(ref('signature-keys'), 1), 'cryptographic signatures over the document'],
];

// Formatting property maps.
const rotate = oneOf('none', 'quarter-start', 'quarter-end', 'half');
const tabKeys = [
  ['at', R, ref('length'), 'the stop, from the start edge of the content box'],
  ['align', O, oneOf('start', 'center', 'end', 'decimal'), 'how text lines up on the stop; absent means :start'],
  ['leader', O, oneOf('none', 'dots', 'rule', 'underscore'), 'what fills the space before the stop'],
  ['on', C, ref('text-content'), 'the character to align on; required when align is :decimal'],
];
const borderKeys = [
  ['edges', R, seqOf(anyOf(ref('logical-edge'), oneOf('all')), 1), 'the logical edges the border is drawn on'],
  ['width', R, ref('length'), 'the border width'],
  ['colour', R, ref('colour'), 'the border colour'],
  ['pattern', O, oneOf('solid', 'dashed', 'dotted', 'double'), 'the line pattern; absent means :solid'],
];
const decorationKeys = [
  ['kind', R, oneOf('underline', 'overline', 'strikethrough'), 'which line is drawn'],
  ['style', O, oneOf('solid', 'double', 'dotted', 'dashed', 'wavy'), 'the line style; absent means :solid'],
  ['colour', O, ref('colour'), "the line colour; absent means the run's own colour"],
];
const columnKeys = [
  ['count', R, intMin(1), 'how many columns'],
  ['gap', R, ref('length'), 'the space between columns'],
  ['widths', O, seqOf(anyOf(ref('length'), ref('number')), 1), 'one width or proportion per column'],
  ['rule', O, ref('border-keys'), 'a line drawn in the gap'],
];
const initialLetterKeys = [
  ['lines', R, intMin(1), 'how many lines deep the letter sinks'],
  ['characters', O, intMin(1), 'how many characters are raised; absent means one'],
  ['style', O, ref('reference'), 'a declared text style for the letter'],
];
const lineNumberKeys = [
  ['every', R, intMin(1), 'which lines carry a number'],
  ['restart', O, oneOf('page', 'section', 'never'), 'when counting starts again; absent means :page when paginated, :never when reflowable'],
  ['distance', O, ref('length'), 'the space between the number and the line'],
  ['numbering', O, ref('reference'), 'the numbering scheme of the numbers'],
];

// Declarations.
const styleKeys = [
  ['doc', R, ref('text-note'), 'what the style is for'],
  ['applies-to', R, oneOf('block', 'text', 'both'), 'the nodes the style may be set on'],
  ['properties', R, ref('properties'), 'the values the style sets; may be empty only with based-on'],
  ['based-on', O, ref('reference'), 'one parent style, never a sequence'],
  ['next', O, ref('reference'), 'the style an editor gives a following block; not compared'],
];
const pageKeys = [
  ['doc', R, ref('text-note'), 'what the master is for'],
  ['extent', R, ref('extent-keys'), 'the page size'],
  ['margins', R, ref('edge-lengths'), 'the margins per logical edge'],
  ['applies-to', R, oneOf('all', 'first', 'even', 'odd', 'named'), 'the pages it serves; a named master serves only sections that choose it'],
  ['columns', O, ref('column-keys'), 'the columns of the body'],
  ['header', O, seqOf(ref('block')), 'running blocks above the body'],
  ['footer', O, seqOf(ref('block')), 'running blocks below the body'],
  ['background', O, seqOf(ref('block')), 'drawn behind the body, outside the reading order'],
  ['bleed', O, ref('length'), 'how far printing runs past the trim'],
  ['marks', O, seqOf(oneOf('crop', 'registration', 'colour-bar'), 1), 'printer marks; refused where there is no bleed'],
  ['note-area', O, ref('note-area-keys'), 'where note bodies stand on the page'],
  ['numbering', O, ref('reference'), 'the numbering scheme of page numbers'],
];
const extentKeys = [
  ['width', R, ref('length'), 'along the inline axis'],
  ['height', R, ref('length'), 'along the block axis'],
];
const noteKeys = [
  ['doc', R, ref('text-note'), 'what the note is'],
  ['children', R, seqOf(ref('block')), "the note's body"],
  ['numbering', O, ref('reference'), 'the numbering scheme of its marker'],
];
const noteAreaKeys = [
  ['separator', O, oneOf('rule', 'none'), 'what divides the note area from the body'],
  ['continuation', O, ref('runs'), 'set where a note body breaks onto the next page'],
];
const numberingKeys = [
  ['doc', R, ref('text-note'), 'what the scheme numbers'],
  ['style', R, ref('symbol'), 'a counter style of counter-styles'],
  ['levels', O, intMin(1), 'how many levels; absent means one'],
  ['separator', C, ref('text-content'), 'between the levels; required when levels is more than one'],
  ['restart', O, oneOf('never', 'section', 'page'), 'when counting starts again; absent means :never'],
  ['start', O, int, 'the first number; absent means one'],
  ['symbols', C, seqOf(ref('text-content'), 1), 'the marks, cycled; required when style is :symbol'],
  ['pad', O, intMin(1), 'zero-padding to this many digits'],
];
const fontKeys = [
  ['doc', R, ref('text-note'), 'what the family is for'],
  ['stack', R, seqOf(anyOf(ref('text-name'), ref('symbol')), 1), 'family names, most preferred first, ending in a generic family'],
  ['faces', R, seqOf(ref('face-keys'), 1), 'the faces carried or named'],
  ['licence', R, ref('text-note'), 'the licence the faces are carried under'],
  ['metrics', O, mapOf(int), 'font metrics; not compared'],
];
const faceKeys = [
  ['weight', R, ref('weight'), 'the weight of the face'],
  ['slant', R, oneOf('upright', 'italic'), 'the slant of the face'],
  ['format', R, oneOf('otf', 'ttf', 'woff2', 'type1'), 'the font file format'],
  ['bytes', C, nonEmptyBytes, 'the font file; required unless external or by-name is present'],
  ['external', C, ref('declaration'), 'where the font file is; required unless bytes or by-name is present'],
  ['by-name', C, boolean, "true when the reader's machine must find the face by name"],
  ['digest', C, ref('hash'), 'over the font file; required with bytes and with external, refused with by-name'],
  ['subset', O, boolean, 'whether the face holds only the characters used'],
];
const inkKeys = [
  ['doc', R, ref('text-note'), 'what the ink is'],
  ['model', R, oneOf('cmyk', 'spot', 'gray'), 'the colour model'],
  ['values', C, seqOf(ref('number'), 1, 4), 'exact decimals from 0 to 1: four for :cmyk, one for :gray'],
  ['spot-name', C, ref('text-name'), 'the name of the spot ink; required for :spot'],
  ['fallback', R, ref('colour-literal'), 'the colour for every target that is not a press'],
  ['profile', O, ref('reference'), 'a declared colour profile resource'],
];
const resourceKeys = [
  ['doc', R, ref('text-note'), 'what the resource is'],
  ['media-type', R, ref('media-type'), 'the media type of the bytes'],
  ['bytes', C, nonEmptyBytes, 'the content; required unless external is present'],
  ['external', C, ref('declaration'), 'where the content is; required unless bytes is present'],
  ['digest', R, ref('hash'), 'over the bytes in both cases'],
  ['extent', C, ref('extent-keys'), 'intrinsic width and height; required for a raster'],
  ['resolution', O, intMin(1), 'pixels per inch of the source'],
];
const attachmentKeys = [
  ['doc', R, ref('text-note'), 'what the file is'],
  ['resource', R, ref('reference'), 'the resource that carries it'],
  ['filename', R, ref('text-locator'), 'the name when saved out'],
  ['relation', O, oneOf('source', 'data', 'alternative', 'supplement'), 'how the file relates to the document'],
];
const bibliographyEntryKeys = [
  ['kind', R, oneOf('book', 'chapter', 'article', 'thesis', 'report', 'standard', 'legislation', 'web', 'manuscript'), 'what kind of work'],
  ['title', R, ref('runs'), 'the title of the work'],
  ['contributors', R, seqOf(ref('contributor-keys'), 1), 'who made it'],
  ['year', O, int, 'the year of publication'],
  ['container', C, ref('runs'), 'the book or journal; required for :chapter and :article'],
  ['publisher', O, ref('text-name'), 'who published it'],
  ['locators', O, mapOf(anyOf(ref('text-locator'), int)), 'volume, issue, pages, edition'],
  ['identifier', O, ref('text-locator'), 'a standard identifier of the work'],
  ['url', O, ref('text-locator'), 'where the work can be read'],
  ['accessed', C, ref('timestamp'), 'when the url was read; required beside url'],
  ['doc', O, ref('text-note'), 'a note on the entry; not rendered'],
];
const citationKeys = [
  ['style', R, oneOf('numeric', 'author-date', 'note'), 'how citations are written'],
  ['sort', R, oneOf('appearance', 'author'), 'the order of the bibliography'],
  ['numbering', C, ref('reference'), 'the numbering scheme of citations; required when style is :numeric'],
  ['ibid', O, boolean, 'a repeated citation in note style shortens'],
];
const contributorKeys = [
  ['name', R, ref('text-name'), 'the name of the person or body'],
  ['role', R, oneOf('author', 'editor', 'translator', 'illustrator', 'photographer', 'reviewer', 'typesetter', 'publisher'), 'what they did'],
  ['affiliation', O, ref('text-name'), 'where they belong'],
  ['identifier', O, ref('text-locator'), 'a standard identifier of the contributor'],
];
const metadataKeys = [
  ['author', O, ref('text-name'), 'who wrote the document'],
  ['subject', O, ref('text-note'), 'what it is about'],
  ['keywords', O, seqOf(ref('text-name'), 1), 'words to find it by'],
  ['identifier', O, ref('text-locator'), 'a standard identifier of the document'],
  ['follows', O, ref('reference'), 'the document this one supersedes'],
  ['contributors', O, seqOf(ref('contributor-keys'), 1), 'who else made it'],
  ['rights', O, ref('text-note'), 'the rights held in it'],
  ['published', O, ref('timestamp'), 'when the work was published'],
];
const localeKeys = [
  ['language', R, ref('language-tag'), 'a BCP 47 language tag'],
  ['direction', R, oneOf('ltr', 'rtl'), 'the writing direction'],
];
const narrationKeys = [
  ['doc', R, ref('text-note'), 'what the narration is'],
  ['source', R, ref('reference'), 'the audio resource'],
  ['spans', R, seqOf(ref('narration-span-keys'), 1), 'the stretches of audio aligned to blocks and runs'],
  ['language', O, ref('language-tag'), 'the language spoken'],
];
const signatureKeys = [
  ['algorithm', R, oneOf('ed25519'), 'the signature algorithm'],
  ['key', R, ref('hash'), 'names the public key, not the key itself'],
  ['value', R, nonEmptyBytes, 'the signature'],
  ['custody', O, oneOf('sovereign', 'escrowed', 'custodial', 'threshold'), 'who holds the private key'],
  ['by', O, anyOf(ref('text-name'), ref('contributor-keys')), 'who signed'],
  ['at', O, ref('timestamp'), 'when it was signed'],
  ['covers', R, ref('hash'), 'the document the signature is over'],
];
const sourceKeys = [
  ['doc', R, ref('text-note'), 'what the source was'],
  ['file', R, ref('text-locator'), 'the source file'],
  ['digest', R, ref('hash'), 'over the source file'],
  ['tool', R, ref('text-locator'), 'what converted it'],
  ['bytes', O, intMin(0), 'the size of the source file'],
  ['method', R, oneOf('stated', 'inferred'), 'whether the structure was stated or guessed'],
  ['inferred', C, seqOf(mapOf(ref('text-note')), 1), 'what was guessed and how; required when method is :inferred'],
];
const variantKeys = [
  ['doc', R, ref('text-note'), 'what the variant is for'],
  ['default', R, boolean, 'selected when nothing is said'],
  ['excludes', O, seqOf(ref('variant-name'), 1), 'variants that cannot be selected with it'],
];

// Derived blocks.
const commonBlockRows = [
  ['style', O, ref('reference'), 'a declared style'],
  ['format', O, ref('properties'), 'direct values, which win over the style'],
  ['requires', O, seqOf(ref('symbol'), 1), 'capabilities this block needs'],
  ['instead', C, seqOf(ref('block')), 'what to build when the target lacks a required capability; required whenever requires is present and the target may lack it'],
  ['only-when', O, ref('variant-selection'), 'the variants in which the block is shown'],
];
const derivedBlockKeys = [
  ['doc', R, ref('text-note'), 'what the derived block is'],
  ['parameters', O, mapOf(ref('parameter')), 'the arguments a use may give, by name'],
  ['body', R, seqOf(ref('block')), 'the kernel blocks it expands to'],
];
const derivedUseKeys = [
  ['block', R, ref('reference'), 'the declared derived block'],
  ['with', O, mapOf(anyValue), 'the arguments by parameter name'],
  ...commonBlockRows.map(([k, , rule, holds]) => [k, O, rule, holds]),
];
const parameterKeys = [
  ['type', R, ref('symbol'), 'the kind of argument, such as :blocks, :runs or :text'],
  ['default', O, anyValue, 'used when a use gives none'],
];

// ---- blocks ------------------------------------------------------------------------------
// [kind, group, tag, holds]
const blocks = [
  ['section', 'structure', 'Sect', 'a titled division; its heading level comes from nesting, never authored; role says what kind'],
  ['group', 'structure', 'Div', 'blocks that belong together, so a property, border or column count applies to all'],
  ['paragraph', 'text', 'P', 'a run of prose'],
  ['quotation', 'text', 'BlockQuote', 'blocks quoted from elsewhere; requires source'],
  ['code', 'text', 'Code', 'text whose lines are significant; carries lines, never runs'],
  ['list', 'collection', 'L', 'an ordered or unordered collection of items'],
  ['list-item', 'collection', 'LI', 'one member of a list; its children are blocks'],
  ['definition-list', 'collection', 'DL', 'terms with their definitions'],
  ['term', 'collection', 'DT', 'the thing being defined'],
  ['definition', 'collection', 'DD', 'what it means; its children are blocks'],
  ['table', 'collection', 'Table', 'rows and columns; requires name'],
  ['table-row', 'collection', 'TR', 'one row'],
  ['table-cell', 'collection', 'TD', 'one cell; its children are blocks'],
  ['table-header', 'collection', 'TH', 'a header cell naming a column or a row; requires scope'],
  ['figure', 'content', 'Figure', 'an image, graphic or embedded object, with an optional caption; requires a name or decorative'],
  ['caption', 'content', 'Caption', 'the caption of the figure or table it is a child of, and of nothing else'],
  ['separator', 'content', 'Artifact', 'a division between blocks, carrying no content'],
  ['form', 'structure', 'Form', 'fields submitted, validated and reset together; requires name'],
  ['contents', 'navigation', 'TOC', 'a navigable contents list; its entries are derived and never authored'],
  ['include', 'structure', 'none', 'blocks from another document, spliced in where this one stands; no node of its own'],
];
// [kind, caption, children, order, plain, runs]
const blockContract = [
  ['section', 'none', 'any', 'none', 'none', ['name']],
  ['group', 'none', 'any', 'none', 'none', []],
  ['paragraph', 'none', 'none', 'none', 'none', ['content']],
  ['quotation', 'none', 'any', 'none', 'none', ['source']],
  ['code', 'none', 'none', 'none', 'none', ['lines']],
  ['list', 'none', ['list-item'], 'none', 'list-item', []],
  ['list-item', 'none', 'any', 'none', 'none', ['content']],
  ['definition-list', 'none', ['term', 'definition'], 'alternating', 'none', []],
  ['term', 'none', 'none', 'none', 'none', ['content']],
  ['definition', 'none', 'any', 'none', 'none', ['content']],
  ['table', 'first', ['table-row'], 'none', 'none', ['name']],
  ['table-row', 'none', ['table-cell', 'table-header'], 'none', 'table-cell', []],
  ['table-cell', 'none', 'any', 'none', 'none', ['content']],
  ['table-header', 'none', 'any', 'none', 'none', ['content']],
  ['figure', 'only', [], 'none', 'none', ['name']],
  ['caption', 'none', 'none', 'none', 'none', ['content']],
  ['separator', 'none', 'none', 'none', 'none', []],
  ['form', 'none', 'any', 'none', 'none', ['name']],
  ['contents', 'none', 'none', 'none', 'none', []],
  ['include', 'none', 'none', 'none', 'none', []],
];
const cellKinds = ['table-cell', 'table-header', 'list-item', 'definition'];
// [key, applies-to kinds, requirement, rule, holds]
const particularBlockRows = [
  ['name', ['section', 'table', 'form'], R, ref('runs'), "the heading, the table's accessible name, the form's name"],
  ['name', ['figure'], C, ref('runs'), 'the accessible name; required unless decorative'],
  ['content', ['paragraph', 'term', 'caption'], R, ref('runs'), "the block's runs"],
  ['content', cellKinds, C, ref('runs'), 'the text when it is one paragraph of runs; exactly one of content and children'],
  ['children', ['section', 'group', 'quotation', 'list', 'definition-list', 'table', 'table-row', 'form'], R, seqOf(ref('entry')), 'blocks as block-contract admits them; in a table row or list an entry may be runs standing for a plain cell or item'],
  ['children', cellKinds, C, seqOf(ref('entry')), 'blocks, when the block holds more than one paragraph of runs'],
  ['children', ['figure'], O, seqOf(ref('block'), undefined, 1), 'at most one caption'],
  ['lines', ['code'], R, seqOf(ref('code-line')), 'lines taken verbatim, each a text or runs'],
  ['numbering', ['section', 'list', 'contents'], O, ref('reference'), 'a declared numbering scheme'],
  ['role', ['section'], O, ref('symbol'), 'the kind of division, from section-roles'],
  ['source', ['quotation'], R, ref('runs'), 'where the quotation came from'],
  ['source', ['figure'], R, ref('figure-source'), 'an inline scene, or a reference to a graphic, diagram or declared resource'],
  ['decorative', ['figure'], C, boolean, 'true on a figure carrying no information, in place of name'],
  ['description', ['figure', 'table', 'code'], O, ref('runs'), 'a long description'],
  ['scope', ['table-header'], R, oneOf('column', 'row'), 'what the header names'],
  ['span', ['table-cell', 'table-header'], O, ref('span-keys'), 'columns and rows occupied'],
  ['repeat', ['table-row'], O, anyOf(boolean, oneOf('header', 'footer')), 'repeat at the top or foot of each page'],
  ['headers', ['table-cell'], O, seqOf(ref('reference'), 1), 'the header cells that govern the cell'],
  ['continues', ['list'], O, ref('reference'), 'the earlier list whose numbering continues'],
  ['master', ['section'], O, ref('reference'), "the page master of the section's pages"],
  ['crop', ['figure'], O, ref('edge-lengths'), 'an inset per logical edge'],
  ['rotate', ['figure'], O, rotate, 'a quarter turn'],
  ['of-document', ['include'], R, ref('external-reference'), 'the document spliced in'],
  ['fragment', ['include'], O, ref('reference'), 'the block inside that document'],
  ['poster', ['figure'], O, ref('reference'), 'a still resource shown before audio or video plays'],
  ['transcript', ['figure'], O, ref('reference'), 'the blocks that carry what a recording says'],
  ['controls', ['form'], R, mapOf(ref(U + 'element'), 1), 'the interface elements that its field runs name'],
  ['over', ['contents'], R, oneOf('sections', 'figures', 'tables', 'notes', 'landmarks', 'bibliography'), 'the derived list it walks'],
  ['of', ['contents'], O, ref('reference'), 'the section whose subtree it covers'],
  ['depth', ['contents'], O, intMin(1), 'the deepest level included'],
  ['from', ['contents'], O, ref('reference'), 'a numbering scheme for the entries'],
];
const blockKeyRows = [
  ...blocks.map(([kind]) => ['block', [kind], R, oneOf(kind), `the block kind :${kind}`]),
  ...commonBlockRows.map(([k, req, rule, holds]) => [k, 'all', req, rule, holds]),
  ...particularBlockRows,
];

// ---- runs --------------------------------------------------------------------------------
const runKinds = [
  ['text', 'characters in one formatting'],
  ['link', 'content that goes somewhere'],
  ['reference', 'a pointer to a numbered thing in this document; its text is derived'],
  ['note', 'an anchor for a note whose body is an entry of notes'],
  ['image', 'a picture in the line'],
  ['field', 'a form control in the line'],
  ['break', 'a line break inside a block'],
  ['marker', 'text outside the reading order'],
  ['tab', 'advance to the next tab stop'],
  ['ruby', 'a base with its reading set beside it'],
  ['cite', 'a citation into bibliography; its text derives from the citation style'],
];
const runKeyRows = [
  ...runKinds.map(([kind, holds]) => ['kind', [kind], R, oneOf(kind), holds]),
  ['style', 'all', O, ref('reference'), 'a declared style'],
  ['format', 'all', O, ref('properties'), 'direct values, which win over the style'],
  ['language', 'all', O, ref('language-tag'), "when the run is not in the document's language"],
  ['text', ['text', 'marker'], R, ref('text-content'), 'the characters'],
  ['content', ['link'], R, ref('runs'), 'the runs that are the link'],
  ['to', ['link', 'reference', 'note', 'cite'], R, ref('destination'), 'where the run points'],
  ['fragment', ['link'], O, ref('reference'), 'a place inside the destination'],
  ['source', ['image'], R, ref('figure-source'), 'the picture'],
  ['field', ['field'], R, ref('reference'), 'a control of the enclosing form'],
  ['for', ['marker'], R, oneOf('running-head', 'sort', 'index'), 'what the marker text serves'],
  ['name', ['image'], C, ref('runs'), 'the accessible name; required unless decorative'],
  ['decorative', ['image'], C, boolean, 'true on a picture carrying no information, in place of name'],
  ['actual-text', ['text', 'image'], O, ref('text-content'), 'what the run is when the rendering differs'],
  ['expansion', ['text'], O, ref('text-content'), 'the full form of an abbreviation'],
  ['base', ['ruby'], R, ref('runs'), 'the base text'],
  ['reading', ['ruby'], R, ref('runs'), 'the reading set beside it'],
  ['locator', ['cite'], O, ref('text-locator'), 'the part of the work'],
  ['crop', ['image'], O, ref('edge-lengths'), 'an inset per logical edge'],
  ['rotate', ['image'], O, rotate, 'a quarter turn'],
];

// ---- checks ------------------------------------------------------------------------------
const checkKinds = [
  ['expect-tree', 'the content tree node at a named block or run matches, partially, with its derived numbers'],
  ['expect-format', 'the resolved format at a named node holds these values'],
  ['expect-page', 'a named block falls on this page'],
  ['expect-refused', 'the gate refuses a fragment for a named reason'],
];
const checkKeyRows = [
  ...checkKinds.map(([kind, holds]) => ['check', [kind], R, oneOf(kind), holds]),
  ['doc', 'all', R, ref('text-note'), 'what the check is for'],
  ['variants', 'all', O, seqOf(ref('variant-name')), 'the variants under which it is evaluated'],
  ['at', ['expect-tree', 'expect-format', 'expect-page'], R, ref('reference'), 'the node looked at'],
  ['node', ['expect-tree'], R, mapOf(anyValue), 'the content tree members expected'],
  ['properties', ['expect-format'], R, ref('properties'), 'the resolved values expected'],
  ['page', ['expect-page'], R, intMin(1), 'the page expected'],
  ['document', ['expect-refused'], R, mapOf(anyValue), 'the fragment given to the gate'],
  ['error', ['expect-refused'], O, anyOf(ref('text-name'), ref('symbol')), 'the reason expected'],
];

// ---- properties --------------------------------------------------------------------------
const pt0 = unit('pt', 0);
const breakValues = oneOf('auto', 'page', 'column', 'even-page', 'odd-page');
// [key, kind, covers, inherited, default, capability, rule, holds]
const properties = [
  ['family', 'family', ['text'], 'yes', sym('required'), 'none', ref('family'), 'a reference into fonts, or a generic family'],
  ['size', 'length', ['text'], 'yes', sym('required'), 'none', ref('length'), 'the type size'],
  ['weight', 'weight', ['text'], 'yes', sym('required'), 'none', ref('weight'), 'the stroke weight'],
  ['stretch', 'enum', ['text'], 'yes', sym('normal'), 'none', oneOf('ultra-condensed', 'extra-condensed', 'condensed', 'semi-condensed', 'normal', 'semi-expanded', 'expanded', 'extra-expanded', 'ultra-expanded'), 'the width of the face'],
  ['axes', 'axes', ['text'], 'yes', map(), 'none', mapOf(ref('number')), 'variable-font axis tags to decimals'],
  ['slant', 'enum', ['text'], 'yes', sym('upright'), 'none', oneOf('upright', 'italic'), 'upright or italic'],
  ['case', 'enum', ['text'], 'yes', sym('as-written'), 'none', oneOf('as-written', 'upper', 'lower', 'small-caps'), 'the letter case shown'],
  ['decoration', 'decoration', ['text'], 'yes', seq(), 'none', seqOf(ref('decoration-keys')), 'lines drawn with the text'],
  ['baseline', 'baseline', ['text'], 'no', sym('normal'), 'none', anyOf(oneOf('normal', 'superscript', 'subscript'), ref('length')), 'a raised or lowered baseline'],
  ['tracking', 'length', ['text'], 'yes', pt0, 'none', ref('length'), 'between characters; may be negative'],
  ['word-spacing', 'length', ['text'], 'yes', pt0, 'none', ref('length'), 'between words; may be negative'],
  ['features', 'tags', ['text'], 'yes', seq(), 'none', seqOf(ref('feature-tag')), 'four-character OpenType feature tags'],
  ['colour', 'colour', ['text'], 'yes', sym('required'), 'none', ref('colour'), 'a literal, a colour token, or a reference into inks'],
  ['fill', 'colour-or-none', ['block', 'text'], 'no', sym('none'), 'none', ref('colour-or-none'), 'the background behind the node'],
  ['hyphenation', 'enum', ['text'], 'yes', sym('none'), 'none', oneOf('auto', 'none'), 'whether words may break'],
  ['emphasis-mark', 'enum', ['text'], 'yes', sym('none'), 'none', oneOf('none', 'dot', 'open-dot', 'circle', 'sesame'), 'marks set beside each character'],
  ['ruby-position', 'enum', ['text'], 'yes', sym('before'), 'none', oneOf('before', 'after'), 'where a ruby reading stands'],
  ['align', 'enum', ['block'], 'yes', sym('start'), 'none', oneOf('start', 'end', 'center', 'justify'), 'logical alignment, never left'],
  ['line-height', 'length', ['block'], 'yes', sym('required'), 'none', ref('length'), 'a multiple of the size is written in em'],
  ['indent-start', 'length', ['block'], 'no', pt0, 'none', ref('length'), 'the indent at the start edge'],
  ['indent-end', 'length', ['block'], 'no', pt0, 'none', ref('length'), 'the indent at the end edge'],
  ['indent-first', 'length', ['block'], 'no', pt0, 'none', ref('length'), 'the first line indent; negative is a hanging indent'],
  ['space-before', 'length', ['block'], 'no', pt0, 'none', ref('length'), 'the space above the block'],
  ['space-after', 'length', ['block'], 'no', pt0, 'none', ref('length'), 'the space below the block'],
  ['tabs', 'tabs', ['block'], 'yes', sym('default-stops'), 'none', seqOf(ref('tab-keys')), 'tab stops in increasing at'],
  ['break-before', 'enum', ['block'], 'no', sym('auto'), 'none', breakValues, 'a break before the block'],
  ['break-after', 'enum', ['block'], 'no', sym('auto'), 'none', breakValues, 'a break after the block'],
  ['keep-with-next', 'bool', ['block'], 'no', bool(false), 'none', boolean, 'kept on the page of the next block'],
  ['keep-with-previous', 'bool', ['block'], 'no', bool(false), 'none', boolean, 'kept on the page of the previous block'],
  ['keep-together', 'bool', ['block'], 'no', bool(false), 'none', boolean, 'never broken across pages'],
  ['widows', 'int', ['block'], 'yes', num(2), 'none', intMin(1), 'fewest lines left at the top of a page'],
  ['orphans', 'int', ['block'], 'yes', num(2), 'none', intMin(1), 'fewest lines left at the bottom'],
  ['border', 'borders', ['block', 'cell'], 'no', seq(), 'none', seqOf(ref('border-keys')), 'lines around the node'],
  ['padding', 'edges', ['block', 'cell'], 'no', pt0, 'none', ref('length-or-edges'), 'space inside the border'],
  ['width', 'length-or-fill', ['block', 'cell', 'image'], 'no', sym('fill'), 'none', anyOf(ref('length'), oneOf('fill')), 'the inline extent'],
  ['height', 'length', ['block', 'cell', 'image'], 'no', sym('intrinsic'), 'none', ref('length'), 'the block extent; on a cell, the least height of the row'],
  ['cell-align', 'enum', ['cell'], 'yes', sym('start'), 'none', oneOf('start', 'center', 'end'), 'alignment across the block axis'],
  ['columns', 'columns', ['block'], 'no', sym('one-column'), 'none', ref('column-keys'), 'a flow in several columns'],
  ['column-span', 'enum', ['block'], 'no', sym('one'), 'none', oneOf('one', 'all'), 'whether the block spans every column'],
  ['initial-letter', 'initial-letter', ['block'], 'no', sym('none'), 'none', anyOf(oneOf('none'), ref('initial-letter-keys')), 'a drop cap'],
  ['line-numbers', 'line-numbers', ['block'], 'yes', sym('none'), 'none', anyOf(oneOf('none'), ref('line-number-keys')), 'numbers beside the lines'],
  ['float', 'enum', ['block'], 'no', sym('none'), 'float', oneOf('none', 'start', 'end', 'margin'), 'content beside the flow'],
  ['float-anchor', 'enum', ['block'], 'no', sym('block'), 'none', oneOf('block', 'page', 'character'), 'what a float is placed against'],
  ['float-distance', 'length', ['block'], 'no', pt0, 'none', ref('length'), 'the space around a float'],
  ['wrap', 'enum', ['block'], 'no', sym('square'), 'none', oneOf('square', 'contour', 'none'), 'how text runs around a float'],
  ['note-placement', 'enum', ['block'], 'yes', sym('by-flow'), 'none', oneOf('foot', 'end', 'inline'), 'where note bodies are set'],
  ['writing-mode', 'enum', ['block'], 'yes', sym('horizontal'), 'vertical-writing', oneOf('horizontal', 'vertical'), 'the direction lines run'],
];

// ---- graphic and interface definitions copied in -----------------------------------------
const primitiveForms = ['ellipse', 'group', 'image', 'line', 'path', 'polygon', 'polyline', 'rect', 'text'];
const n = ref('number');
const primitiveCommon = (form) => [
  ['role', oneOf(form)],
  ['name', ref('text-name')],
  ['fill', ref(G + 'fill-keys')],
  ['stroke', ref(G + 'stroke-keys')],
  ['transform', ref(G + 'transform-keys')],
  ['opacity', n],
  ['style', anyOf(ref(G + 'style-keys'), ref('reference'), ref('symbol'))],
  ['styled', ref('reference')],
];
const primitiveGeometry = {
  ellipse: [['cx', n], ['cy', n], ['rx', n], ['ry', n]],
  group: [['children', seqOf(ref(G + 'primitive-keys'))], ['clip', ref(G + 'clip-keys')]],
  image: [['x', n], ['y', n], ['width', n], ['height', n], ['source', anyOf(ref('text-locator'), ref('reference'), ref(G + 'embedded-image'))],
    ['fit', ref('symbol')], ['align-x', ref('symbol')], ['align-y', ref('symbol')]],
  line: [['x1', n], ['y1', n], ['x2', n], ['y2', n]],
  path: [['ops', ref('integer-array')], ['coords', ref('integer-array')]],
  polygon: [['points', seqOf(ref(G + 'point'), 3)]],
  polyline: [['points', seqOf(ref(G + 'point'), 3)]],
  rect: [['x', n], ['y', n], ['width', n], ['height', n], ['radius', n]],
  text: [['x', n], ['y', n], ['content', ref('text-content')], ['anchor', ref('symbol')], ['font', seqOf(anyOf(ref('text-name'), ref('symbol')))],
    ['size', n], ['weight', anyOf(ref('symbol'), ref('weight'))], ['direction', ref('symbol')], ['extent', ref(G + 'extent-keys')]],
};
const paint = ref(G + 'paint');
const graphicDefinitions = [
  [G + 'colour-literal', ref('text-written')],
  [G + 'clip-keys', closedMap([['paths', seqOf(ref(G + 'clip-path'), 1)], ['rule', ref('symbol')]], ['paths'])],
  [G + 'clip-path', anyOf(ref('text-name'), ref(G + 'primitive-keys/path'))],
  [G + 'embedded-image', closedMap([['bytes', nonEmptyBytes], ['media-type', ref('media-type')]], ['bytes', 'media-type'])],
  [G + 'extent-keys', closedMap([['width', n], ['height', n], ['above', n]])],
  [G + 'fill-keys', closedMap([['paint', paint], ['opacity', n], ['rule', ref('symbol')]], ['paint'])],
  [G + 'paint', anyOf(ref(G + 'colour-literal'), ref(U + 'colour-token'), oneOf('none'), ref('reference'))],
  [G + 'point', closedMap([['x', n], ['y', n]], ['x', 'y'])],
  [G + 'primitive-keys', anyOf(...primitiveForms.map((f) => ref(G + 'primitive-keys/' + f)))],
  ...primitiveForms.map((f) => [G + 'primitive-keys/' + f, closedMap([...primitiveCommon(f), ...primitiveGeometry[f]], ['role'])]),
  [G + 'space-keys', closedMap([['width', n], ['height', n], ['unit', ref('symbol')], ['y-axis', oneOf('down', 'up')],
    ['origin', ref(G + 'point')], ['direction', oneOf('ltr', 'rtl')]], ['width', 'height', 'unit', 'y-axis'])],
  [G + 'stroke-keys', closedMap([['paint', paint], ['width', n], ['dash', seqOf(n)], ['cap', ref('symbol')], ['join', ref('symbol')],
    ['miter', n], ['opacity', n]], ['paint', 'width'])],
  [G + 'style-keys', openMap([['fill', ref(G + 'fill-keys')], ['stroke', ref(G + 'stroke-keys')], ['opacity', n]])],
  [G + 'transform-keys', closedMap(['a', 'b', 'c', 'd', 'e', 'f'].map((k) => [k, n]), ['a', 'b', 'c', 'd', 'e', 'f'])],
];

const token = (...words) => oneOf(...words);
const looseMap = T('map');
const uiDefinitions = [
  [U + 'density-token', token('compact', 'regular', 'comfortable')],
  [U + 'emphasis-token', token('low', 'medium', 'high')],
  [U + 'labelling-token', token('above', 'beside', 'inside', 'hidden')],
  [U + 'prominence-token', token('primary', 'secondary', 'tertiary')],
  [U + 'row-identity', ref('row-identity')],
  [U + 'sampling-token', token('nearest', 'linear', 'smooth')],
  [U + 'shape-token', token('square', 'rounded', 'pill')],
  [U + 'space-token', token('none', 'xs', 'sm', 'md', 'lg', 'xl')],
  [U + 'track', anyOf(ref('number'), ref('length'), ref('symbol'))],
  [U + 'argument-value', anyOf(ref(U + 'expression'), ref(U + 'bound-reference'), anyValue)],
  [U + 'binding', anyOf(ref('reference'), ref(U + 'bound-reference'))],
  [U + 'bound-reference', ref('reference')],
  [U + 'colour-token', token('surface', 'surface-variant', 'on-surface', 'muted', 'accent', 'on-accent', 'danger', 'warning', 'success', 'info', 'border')],
  [U + 'constraint-entry', looseMap],
  [U + 'divide-keys', looseMap],
  [U + 'each-keys', looseMap],
  [U + 'effect-entry', looseMap],
  [U + 'element', anyOf(ref(U + 'element-keys'), annotatedWith(ref(U + 'row-identity'), ref(U + 'element-keys')))],
  [U + 'element-keys', openMap([
    ['role', ref('symbol')],
    ['value', ref(U + 'source-value')],
    ['label', ref(U + 'textish')],
    ['options', seqOf(ref(U + 'option-row'))],
    ['children', seqOf(ref(U + 'element'))],
    ['layout', ref(U + 'layout-keys')],
    ['size', ref(U + 'size-keys')],
    ['span', ref(U + 'span-keys')],
    ['style', ref(U + 'style-keys')],
    ['emits', ref(U + 'message-use-keys')],
  ])],
  [U + 'expression', anyOf(ref('reference'), ref('text-content'), ref('number'), boolean, T('null'), T('seq'), looseMap, ref('symbol'))],
  [U + 'highlight-keys', looseMap],
  [U + 'intent-keys', looseMap],
  [U + 'layout-keys', looseMap],
  [U + 'message-use-keys', anyOf(ref('reference'), looseMap)],
  [U + 'option-row', anyOf(ref('text-content'), ref('symbol'), looseMap)],
  [U + 'scene', looseMap],
  [U + 'size-keys', looseMap],
  [U + 'source-value', anyOf(ref(U + 'binding'), ref(U + 'expression'))],
  [U + 'span-keys', looseMap],
  [U + 'state-entry', anyValue],
  [U + 'style-keys', looseMap],
  [U + 'textish', anyOf(ref('text-content'), ref('runs'), ref('reference'))],
  [U + 'type-expr', anyOf(ref('symbol'), ref('reference'), looseMap, T('seq'))],
  [U + 'type-keys', looseMap],
  [U + 'type-token', ref('symbol')],
];

// ---- definitions -------------------------------------------------------------------------
const fromRows = (rows) => closedMap(rows.map(([k, , rule]) => [k, rule]), rows.filter(([, req]) => req === R).map(([k]) => k));
// Rows with applies-to: the closed map of one kind.
const forKind = (rows, kind) => {
  const mine = rows.filter(([, applies]) => applies === 'all' || applies.includes(kind));
  const fields = new Map();
  for (const [k, , , rule] of mine) if (!fields.has(k)) fields.set(k, rule);
  const required = [...new Set(mine.filter(([, , req]) => req === R).map(([k]) => k))];
  return closedMap([...fields.entries()], required);
};

const oneLine = [
  ['colour-literal', ref('text-written')],
  ['colour-or-none', anyOf(ref('colour'), oneOf('none'))],
  ['family', anyOf(ref('symbol'), ref('reference'))],
  ['feature-tag', ref('text-written')],
  ['identifier', tagged(70102, ref('text-name'))],
  ['kernel-block', ref('block-keys')],
  ['language-tag', ref('text-written')],
  ['length-or-edges', anyOf(ref('length'), ref('edge-lengths'))],
  ['logical-edge', oneOf('start', 'end', 'before', 'after')],
  ['media-type', ref('text-written')],
  ['number', anyOf(int, ref('decimal'))],
  ['row-identity', seqOf(ref('identifier'), 1, 1)],
  ['runs', seqOf(ref('run'))],
  ['symbol', tagged(70100, ref('text-name'))],
  ['text-content', text],
  ['text-locator', nonEmptyText],
  ['text-name', nonEmptyText],
  ['text-note', nonEmptyText],
  ['text-written', nonEmptyText],
  ['variant-name', anyOf(ref('reference'), ref('symbol'))],
  ['weight', oneOf(...[100, 200, 300, 400, 500, 600, 700, 800, 900].map(num))],
];
const integerArrayRows = [64, 65, 66, 67, 72, 73, 74, 75];
const definitions = [
  ...oneLine,
  ['attachment-keys', fromRows(attachmentKeys)],
  ['bibliography-entry-keys', fromRows(bibliographyEntryKeys)],
  ['block', anyOf(ref('kernel-block'), ref('derived-use-keys'),
    annotatedWith(ref('row-identity'), anyOf(ref('kernel-block'), ref('derived-use-keys'))))],
  ['block-keys', anyOf(...blocks.map(([k]) => ref('block-keys/' + k)))],
  ...[...blocks.map(([k]) => k)].sort().map((k) => ['block-keys/' + k, forKind(blockKeyRows, k)]),
  ['border-keys', fromRows(borderKeys)],
  ['check-keys', anyOf(...checkKinds.map(([k]) => ref('check-keys/' + k)))],
  ...[...checkKinds.map(([k]) => k)].sort().map((k) => ['check-keys/' + k, forKind(checkKeyRows, k)]),
  ['citation-keys', fromRows(citationKeys)],
  ['code-line', anyOf(ref('text-content'), seqOf(ref('run')))],
  ['colour', anyOf(ref('colour-literal'), ref(U + 'colour-token'), ref('reference'))],
  ['column-keys', fromRows(columnKeys)],
  ['contributor-keys', fromRows(contributorKeys)],
  ['decimal', tagged(4, tuple(int, int))],
  ['declaration', anyOf(ref('reference'), ref('external-reference'))],
  ['decoration-keys', fromRows(decorationKeys)],
  ['derived-block-keys', fromRows(derivedBlockKeys)],
  ['derived-use-keys', fromRows(derivedUseKeys)],
  ['destination', anyOf(ref('reference'), ref('text-locator'), ref('external-reference'))],
  ['edge-lengths', closedMap(['after', 'before', 'end', 'start'].map((k) => [k, ref('length')]))],
  ['entry', anyOf(ref('block'), ref('text-content'), ref('runs'))],
  ['extent-keys', fromRows(extentKeys)],
  ['external-reference', annotatedWith(tuple(oneOf('external')), ref('reference'))],
  ['face-keys', fromRows(faceKeys)],
  ['figure-source', anyOf(ref('reference'), openMap([['space', ref(G + 'space-keys')], ['scene', seqOf(ref(G + 'primitive-keys'))]], ['space', 'scene']))],
  ['font-keys', fromRows(fontKeys)],
  ['hash', tagged(70104, tuple(ref('text-name'), nonEmptyBytes))],
  ['initial-letter-keys', fromRows(initialLetterKeys)],
  ['ink-keys', fromRows(inkKeys)],
  ['integer-array', { k: 'map', entries: [['any-of', { k: 'table', cols: ['content', 'tag', 'type'],
    rows: integerArrayRows.map((t) => [T('bytes'), num(t), sym('tagged')]) }]] }],
  ['keys', fromRows(keysRows)],
  ['length', annotatedWith(seqOf(ref('symbol'), 1, 1), ref('number'))],
  ['line-number-keys', fromRows(lineNumberKeys)],
  ['locale-keys', fromRows(localeKeys)],
  ['metadata-keys', fromRows(metadataKeys)],
  ['narration-keys', fromRows(narrationKeys)],
  ['narration-span-keys', closedMap([['at', ref('reference')], ['start', n], ['end', n]], ['at', 'start', 'end'])],
  ['note-area-keys', fromRows(noteAreaKeys)],
  ['note-keys', fromRows(noteKeys)],
  ['numbering-keys', fromRows(numberingKeys)],
  ['page-keys', fromRows(pageKeys)],
  ['parameter', anyOf(ref('symbol'), ref('parameter-keys'))],
  ['parameter-keys', fromRows(parameterKeys)],
  ['properties', closedMap(properties.map(([k, , , , , , rule]) => [k, rule]))],
  ['reference', tagged(70103, ref('text-locator'))],
  ['resource-keys', fromRows(resourceKeys)],
  ['run', anyOf(ref('text-content'), ref('run-keys'), annotatedWith(ref('row-identity'), ref('run-keys')))],
  ['run-keys', anyOf(...runKinds.map(([k]) => ref('run-keys/' + k)))],
  ...[...runKinds.map(([k]) => k)].sort().map((k) => ['run-keys/' + k, forKind(runKeyRows, k)]),
  ['signature-keys', fromRows(signatureKeys)],
  ['source-keys', fromRows(sourceKeys)],
  ['span-keys', closedMap([['columns', intMin(1)], ['rows', intMin(1)]])],
  ['style-keys', fromRows(styleKeys)],
  ['tab-keys', fromRows(tabKeys)],
  ['timestamp', tagged(70106, ref('text-written'))],
  ['variant-keys', fromRows(variantKeys)],
  ['variant-selection', anyOf(ref('variant-name'), seqOf(ref('variant-name'), 1))],
  ...graphicDefinitions,
  ...uiDefinitions,
];

// ---- tables ------------------------------------------------------------------------------
const table = (cols, rows, asMaps = false) => ({ k: 'table', cols, rows, asMaps });
const plainKeyTable = (rows, asMaps = false) =>
  table(['holds', 'key', 'requirement', 'rule'], rows.map(([k, req, rule, holds]) => [txt(holds), sym(k), sym(req), rule]), asMaps);
const appliesKeyTable = (rows, asMaps = false) =>
  table(['applies-to', 'holds', 'key', 'requirement', 'rule'],
    rows.map(([k, applies, req, rule, holds]) => [applies === 'all' ? sym('all') : syms(...applies), txt(holds), sym(k), sym(req), rule]), asMaps);
const kindList = (v) => (typeof v === 'string' ? sym(v) : syms(...v));

const counterStyles = [
  ['decimal', '1, 2, 3', 'western digits'],
  ['arabic-indic', '\u0661, \u0662, \u0663', 'digits from U+0660'],
  ['extended-arabic-indic', '\u06F1, \u06F2, \u06F3', 'digits from U+06F0, for Persian and Urdu; a different set from arabic-indic'],
  ['lower-alpha', 'a, b, c', 'the lower-case Latin alphabet'],
  ['upper-alpha', 'A, B, C', 'the upper-case Latin alphabet'],
  ['lower-roman', 'i, ii, iii', 'lower-case Roman numerals'],
  ['upper-roman', 'I, II, III', 'upper-case Roman numerals'],
  ['hebrew', '\u05D0, \u05D1, \u05D2', 'Hebrew alphabetic numerals'],
  ['lower-greek', '\u03B1, \u03B2, \u03B3', 'the lower-case Greek alphabet'],
  ['cjk-decimal', '\u4E00, \u4E8C, \u4E09', 'ideographic digits'],
  ['cjk-earthly-branch', '\u5B50, \u4E11, \u5BC5', 'a cycle of twelve'],
  ['hiragana', '\u3042, \u3044, \u3046', 'hiragana in gojuon order'],
  ['katakana', '\u30A2, \u30A4, \u30A6', 'katakana in gojuon order'],
  ['devanagari', '\u0967, \u0968, \u0969', 'Devanagari digits'],
  ['thai', '\u0E51, \u0E52, \u0E53', 'Thai digits'],
  ['symbol', '*, \u2020, \u2021', 'a cycle of the marks the scheme declares in symbols, as used for footnotes'],
  ['none', '', 'no marker at all, which is not an unordered list'],
];
const sectionRoles = [
  ['chapter', 'doc-chapter', 'a main division of a book'],
  ['part', 'doc-part', 'a division holding chapters'],
  ['abstract', 'doc-abstract', 'a summary of the work'],
  ['foreword', 'doc-foreword', 'an introduction by somebody other than the author'],
  ['preface', 'doc-preface', 'an introduction by the author'],
  ['introduction', 'doc-introduction', 'the opening of the work'],
  ['conclusion', 'doc-conclusion', 'the close of the work'],
  ['appendix', 'doc-appendix', 'supplementary material'],
  ['glossary', 'doc-glossary', 'terms and their meanings, usually a definition list'],
  ['bibliography', 'doc-bibliography', 'the works cited'],
  ['endnotes', 'doc-endnotes', 'where note bodies go when note-placement is :end'],
  ['index', 'doc-index', 'the index'],
  ['acknowledgements', 'doc-acknowledgments', 'thanks to those who helped'],
  ['dedication', 'doc-dedication', 'the dedication'],
  ['colophon', 'doc-colophon', 'how the work was made'],
  ['errata', 'doc-errata', 'corrections'],
  ['notice', 'doc-notice', 'a legal or safety notice'],
  ['credits', 'doc-credits', 'who made what'],
  ['prologue', 'doc-prologue', 'the prologue'],
  ['epilogue', 'doc-epilogue', 'the epilogue'],
];
const admissibleControls = [
  ['text-field', 'yes', 'a value typed into a document'],
  ['number-field', 'yes', 'a value typed into a document'],
  ['date-field', 'yes', 'a value typed into a document'],
  ['time-field', 'yes', 'a value typed into a document'],
  ['checkbox', 'yes', 'a choice made in a document'],
  ['radio', 'yes', 'a choice made in a document'],
  ['radio-group', 'yes', 'a choice made in a document'],
  ['select', 'yes', 'a choice made in a document'],
  ['combobox', 'yes', 'a choice made in a document'],
  ['file-field', 'yes', 'an attachment; needs the capability :attachment'],
  ['button', 'yes', 'submit and reset only, inside a form, emitting an intent'],
  ['slider', 'no', 'live manipulation; on paper only a picture of a control'],
  ['stepper', 'no', 'live manipulation; on paper only a picture of a control'],
  ['toggle', 'no', 'live manipulation; on paper only a picture of a control'],
  ['search-field', 'no', 'live manipulation; on paper only a picture of a control'],
  ['colour-field', 'no', 'live manipulation; on paper only a picture of a control'],
];
const capabilities = [
  ['pagination', 'the target has pages'],
  ['embedded-fonts', 'it can use a font the document carries'],
  ['colour', 'more than two colours'],
  ['raster', 'raster images'],
  ['vector', 'vector artwork without rasterising'],
  ['float', 'content beside a flow'],
  ['columns', 'a flow in several columns'],
  ['interactive', 'fields can be filled in'],
  ['attachment', 'the rendered document can carry a file'],
  ['notes', 'a note body away from its anchor'],
  ['vertical-writing', 'lines set vertically'],
  ['hyperlink', 'a destination can be followed'],
  ['ruby', 'readings set beside base text'],
  ['audio', 'sound can be played'],
  ['video', 'moving pictures can be played'],
  ['narration', 'narration synchronised with the text'],
  ['spot-colour', 'a press that lays down a named ink'],
  ['variable-fonts', 'faces varied along their axes'],
];

const tables = [
  ['default-tab-stops', table(['every', 'from'], [[unit('mm', '12.7'), sym('start')]], true)],
  ['admissible-controls', table(['admitted', 'checked-by', 'role', 'why'],
    admissibleControls.map(([role, admitted, why]) => [sym(admitted), sym('control-role'), sym(role), txt(why)]))],
  ['attachment-keys', plainKeyTable(attachmentKeys)],
  ['bibliography-entry-keys', plainKeyTable(bibliographyEntryKeys, true)],
  ['block-contract', table(['block', 'caption', 'children', 'order', 'plain', 'runs'],
    blockContract.map(([b, cap, ch, ord, pl, runs]) => [sym(b), sym(cap), kindList(ch), sym(ord), sym(pl), syms(...runs)]))],
  ['block-keys', appliesKeyTable(blockKeyRows, true)],
  ['blocks', table(['block', 'group', 'holds', 'tag'], blocks.map(([b, g, tag, holds]) => [sym(b), sym(g), txt(holds), txt(tag)]))],
  ['border-keys', plainKeyTable(borderKeys, true)],
  ['capabilities', table(['capability', 'means'], capabilities.map(([c, m]) => [sym(c), txt(m)]))],
  ['check-keys', appliesKeyTable(checkKeyRows)],
  ['citation-keys', plainKeyTable(citationKeys)],
  ['column-keys', plainKeyTable(columnKeys, true)],
  ['contributor-keys', plainKeyTable(contributorKeys, true)],
  ['counter-styles', table(['note', 'style', 'writes'], counterStyles.map(([s, w, note]) => [txt(note), sym(s), txt(w)]))],
  ['decoration-keys', plainKeyTable(decorationKeys)],
  ['derived-block-keys', plainKeyTable(derivedBlockKeys)],
  ['derived-destinations', table(['checked-by', 'denotes', 'destination', 'legal-in'], [
    ['page-number', 'running', 'the number of the page the running block is on'],
    ['page-count', 'running', 'how many pages the document has after flowing'],
    ['section-name', 'running', 'the name of the innermost section open at the top of the page'],
    ['document-title', 'running-or-content', "the document's title, in a running block or any reference"],
  ].map(([d, legal, denotes]) => [sym('derived-destination-position'), txt(denotes), sym(d), sym(legal)]))],
  ['derived-use-keys', plainKeyTable(derivedUseKeys)],
  ['extent-keys', plainKeyTable(extentKeys)],
  ['face-keys', plainKeyTable(faceKeys)],
  ['font-keys', plainKeyTable(fontKeys, true)],
  ['generic-families', table(['family', 'means'], [
    ['serif', "the target's serif face"], ['sans', "the target's sans-serif face"], ['mono', "the target's monospaced face"],
  ].map(([f, m]) => [sym(f), txt(m)]))],
  ['initial-letter-keys', plainKeyTable(initialLetterKeys)],
  ['ink-keys', plainKeyTable(inkKeys)],
  ['keys', plainKeyTable(keysRows)],
  ['lengths', table(['means', 'note', 'points', 'unit'], [
    ['pt', txt('1'), 'a typographic point', 'one seventy-second of an inch'],
    ['mm', txt('72/25.4'), 'a millimetre', 'an exact ratio, not a decimal'],
    ['in', txt('72'), 'an inch', 'seventy-two points'],
    ['em', sym('relative'), 'the resolved size of the node the length stands on', 'resolved before comparison'],
    ['pct', sym('relative'), "a percentage of the containing block's inline extent", 'meaningful only on a width or an indent'],
  ].map(([u, points, means, note]) => [txt(means), txt(note), points, sym(u)]))],
  ['line-number-keys', plainKeyTable(lineNumberKeys)],
  ['locale-keys', plainKeyTable(localeKeys)],
  ['metadata-keys', plainKeyTable(metadataKeys)],
  ['narration-keys', plainKeyTable(narrationKeys, true)],
  ['note-area-keys', plainKeyTable(noteAreaKeys)],
  ['note-keys', plainKeyTable(noteKeys)],
  ['numbering-keys', plainKeyTable(numberingKeys)],
  ['page-keys', plainKeyTable(pageKeys, true)],
  ['parameter-keys', plainKeyTable(parameterKeys)],
  ['properties', table(['capability', 'covers', 'default', 'holds', 'inherited', 'key', 'kind', 'requirement', 'rule'],
    properties.map(([k, kind, covers, inh, def, cap, rule, holds]) =>
      [sym(cap), syms(...covers), def, txt(holds), sym(inh), sym(k), sym(kind), sym('optional'), rule]), true)],
  ['property-defaults', table(['checked-by', 'default', 'means'], [
    [sym('resolution-total'), sym('required'), 'no default: defaults must give the property a value'],
    [sym('format-table'), sym('default-stops'), 'the stops that default-tab-stops states'],
    [sym('format-table'), sym('intrinsic'), "the height that the content, or a picture's width and intrinsic proportions, imply"],
    [sym('format-table'), sym('one-column'), 'a single column'],
    [sym('format-table'), sym('by-flow'), ':foot when flow is :paginated, :inline when it is :reflowable'],
    [sym('format-table'), txt('any other value'), "that value, written in the property's own form"],
  ].map(([c, d, m]) => [c, d, txt(m)]))],
  ['refused-axes', table(['property', 'tag'], [['weight', 'wght'], ['stretch', 'wdth'], ['slant', 'ital']].map(([p, t]) => [sym(p), txt(t)]))],
  ['resource-keys', plainKeyTable(resourceKeys)],
  ['run-keys', appliesKeyTable(runKeyRows)],
  ['section-roles', table(['dpub-aria', 'holds', 'role'], sectionRoles.map(([r, aria, holds]) => [txt(aria), txt(holds), sym(r)]))],
  ['signature-keys', plainKeyTable(signatureKeys, true)],
  ['source-keys', plainKeyTable(sourceKeys, true)],
  ['style-keys', plainKeyTable(styleKeys)],
  ['tab-keys', plainKeyTable(tabKeys)],
  ['variant-keys', plainKeyTable(variantKeys)],
];

const refusalCodes = [
  'required-key', 'property-value', 'not-a-block', 'not-a-run', 'unknown-block', 'unknown-run-kind', 'unknown-property',
  'key-not-for-block', 'key-not-for-run', 'property-as-key', 'property-applies-to', 'child-refused', 'run-only-text', 'code-line',
  'content-or-children', 'plain-written-long', 'entry-one-string', 'authored-derived', 'length-no-unit', 'float-refused',
  'logical-edges', 'resolution-total', 'pages-and-flow', 'page-reference-reflowable', 'note-placement', 'style-undeclared',
  'style-applies-to', 'based-on-undeclared', 'based-on-cycle', 'family-undeclared', 'font-stack', 'font-no-licence', 'face-carrier',
  'face-digest', 'digest-mismatch', 'embedded-fonts-none', 'axes-refused', 'ink-undeclared', 'ink-no-fallback', 'resource-undeclared',
  'resource-unused', 'attachment', 'figure-name', 'figure-source', 'scene-path-reference', 'role-value', 'master', 'master-collision',
  'marks-no-bleed', 'numbering-undeclared', 'numbering-incomplete', 'continues', 'contents-entries', 'contents-of', 'contents-empty',
  'table-ragged', 'table-overlap', 'table-repeat', 'headers', 'destination', 'destination-external-qualifier', 'destination-path',
  'destination-unresolved', 'fragment-unresolved', 'derived-destination-position', 'identifier-collision', 'identifier-reserved',
  'cite', 'bibliography', 'ruby', 'narration-span', 'variant-undeclared', 'variant-excluded', 'include-unresolved', 'include-style',
  'derived-cycle', 'form-controls', 'field-form', 'control-role', 'state-binding', 'inferred-not-final', 'signature',
  'capability-refused', 'licence-refused', 'lect-value-fixed', 'lect-key-refused', 'lect-property-refused', 'lect-value-restricted',
  'resolution-refused', 'check-failed',
];

// ---- writer ------------------------------------------------------------------------------
const WORD = /^[\p{L}\p{N}\p{M}_\-./+]+$/u;
const RESERVED = new Set(['true', 'false', 'null', 'nan', 'inf', '-inf']);
const isBareKey = (k) => WORD.test(k) && !RESERVED.has(k) && !/^[0-9]/.test(k) && !/^-[0-9]/.test(k);
const quote = (s) => '"' + s.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\n/g, '\\n').replace(/\t/g, '\\t').replace(/\r/g, '\\r') + '"';
const key = (k) => (isBareKey(k) ? k : quote(k));
const symText = (name) => (isBareKey(name) ? ':' + name : ':' + quote(name));

function inline(v) {
  switch (v.k) {
    case 'sym': return symText(v.name);
    case 'text': return quote(v.s);
    case 'num': return v.text;
    case 'bool': return v.b ? 'true' : 'false';
    case 'refv': return '-> @' + v.name;
    case 'ann': return v.anns.join(' ') + ' ' + inline(v.v);
    case 'seq': return v.items.length ? '[ ' + v.items.map(inline).join(', ') + ' ]' : '[ ]';
    case 'map': return v.entries.length ? '{ ' + v.entries.map(([k, x]) => key(k) + ' ' + inline(x)).join(', ') + ' }' : '{ }';
    case 'table': return inline(seq(...v.rows.map((r) => map(...v.cols.map((c, i) => [c, r[i]])))));
    default: throw new Error('unknown value ' + v.k);
  }
}

const WIDTH = 110;
const pad = (s, w) => s + ' '.repeat(Math.max(0, w - s.length));

// Map entries at an indent, values aligned; long maps and tables break over lines.
function entries(list, indent, out) {
  const width = Math.min(24, Math.max(...list.map(([k]) => key(k).length)));
  for (const [k, v] of list) block(pad(key(k), width) + ' ', v, indent, out);
}

function block(prefix, v, indent, out) {
  const sp = ' '.repeat(indent);
  if (v.k === 'table') return tableBlock(prefix, v, indent, out);
  const one = sp + prefix + inline(v);
  if (one.length <= WIDTH || (v.k !== 'map' && v.k !== 'seq') || (v.k === 'map' && !v.entries.length) || (v.k === 'seq' && !v.items.length)) {
    out.push(one.replace(/ +$/, ''));
    return;
  }
  if (v.k === 'map') {
    out.push(sp + prefix + '{');
    entries(v.entries, indent + 2, out);
    out.push(sp + '}');
  } else {
    out.push(sp + prefix + '[');
    for (const item of v.items) block('', item, indent + 2, out);
    out.push(sp + ']');
  }
}

function tableBlock(prefix, t, indent, out) {
  const sp = ' '.repeat(indent);
  if (t.asMaps) {
    out.push(sp + prefix + '[');
    for (const r of t.rows) {
      out.push(sp + '  {');
      entries(t.cols.map((c, i) => [c, r[i]]), indent + 4, out);
      out.push(sp + '  }');
    }
    out.push(sp + ']');
    return;
  }
  const cells = t.rows.map((r) => r.map(inline));
  const widths = t.cols.map((c, i) => Math.max(key(c).length, ...cells.map((r) => r[i].length)));
  const line = (items) => ('| ' + items.map((s, i) => (i + 1 < items.length ? pad(s, widths[i]) : s)).join(' ')).replace(/ +$/, '');
  out.push(sp + prefix + '[' + line(t.cols.map(key)));
  for (const r of cells) out.push(sp + '  ' + line(r));
  out.push(sp + ']');
}

function contractText() {
  const out = ['%velto 0 contract/vocab/rich-document/v0', ''];
  out.push('-- The rich-document vocabulary in its compiled form: the validation contract that says which');
  out.push('-- values are well-formed documents, the refusal codes of its checking program, and the tables');
  out.push('-- that the checking, observables and edit programs look up by name.');
  out.push('compiled {');
  out.push('  conforms -> @vocab/validation-contract/v0');
  out.push('  of       -> @vocab/rich-document/v0');
  out.push('  contract {');
  out.push('    root { ref "keys" }');
  out.push('    definitions {');
  entries(definitions, 6, out);
  out.push('    }');
  out.push('  }');
  out.push('  refusals {');
  out.push('    program [');
  for (const c of refusalCodes) out.push('      ' + quote(c));
  out.push('    ]');
  out.push('  }');
  out.push('  tables {');
  tables.forEach(([name, t], i) => {
    if (i) out.push('');
    tableBlock(key(name) + ' ', t, 4, out);
  });
  out.push('  }');
  out.push('}');
  return out.join('\n') + '\n';
}

// ---- self-checks -------------------------------------------------------------------------
function check(cond, message) { if (!cond) throw new Error(message); }
check(definitions.length === 167, `167 definitions expected, got ${definitions.length}`);
check(new Set(definitions.map(([k]) => k)).size === 167, 'definition names repeat');
check(tables.length === 46, `46 tables expected, got ${tables.length}`);
check(refusalCodes.length === 90, `90 refusal codes expected, got ${refusalCodes.length}`);
check(blockKeyRows.length === 56 && runKeyRows.length === 30 && checkKeyRows.length === 12, 'key row counts');
check(properties.length === 47 && keysRows.length === 32, 'property or key row counts');
for (const [name] of tables) check(/^[a-z-]+$/.test(name), 'table name ' + name);

// ---- output ------------------------------------------------------------------------------
const here = dirname(fileURLToPath(import.meta.url));
const textOut = contractText();
if (process.argv.includes('--print')) {
  process.stdout.write(textOut);
} else {
  // Raw string literals stay well below the 16 KB piece limit of some compilers.
  const lines = textOut.split('\n');
  const chunks = [];
  let cur = '';
  for (let i = 0; i < lines.length; i++) {
    const l = lines[i] + (i + 1 < lines.length ? '\n' : '');
    if (cur.length + l.length > 12000) { chunks.push(cur); cur = ''; }
    cur += l;
  }
  if (cur) chunks.push(cur);
  for (const c of chunks) check(!c.includes(')vlto"'), 'delimiter inside the text');
  const cpp = [
    '// Generated by tools/gen_rich_document_contract.mjs; edit the generator, not this file.',
    '#include "documents/builtin_text_pieces.hpp"',
    '',
    'namespace present::detail {',
    '',
    'const std::vector<std::string_view>& richDocumentContractPieces() {',
    '  static const std::vector<std::string_view> pieces = {',
    ...chunks.map((c) => 'R"vlto(' + c + ')vlto",'),
    '  };',
    '  return pieces;',
    '}',
    '',
    '}  // namespace present::detail',
    '',
  ].join('\n');
  writeFileSync(join(here, '..', 'velto_present', 'src', 'documents', 'rich_document_contract_text.cpp'), cpp);
  console.log(`contract: ${textOut.length} characters, ${lines.length - 1} lines, ${chunks.length} pieces`);
}
