import { describe, expect, it } from 'vitest';
import { texToMathml } from '../../editor/math/engine';
import { mathmlToOmml, ommlCacheSize, OMML_CACHE_LIMIT, texToOmml, UnsupportedMathError } from './omml';

const omml = (tex: string, display = true) => mathmlToOmml(texToMathml(tex, display), display);

describe('TeX to Office Math', () => {
  it.each([
    ['\\frac{a}{b}', ['<m:f><m:num><m:r><m:t>a</m:t></m:r></m:num><m:den><m:r><m:t>b</m:t></m:r></m:den></m:f>']],
    ['\\sum_{i=1}^n i', ['<m:nary><m:naryPr><m:chr m:val="∑"/><m:limLoc m:val="undOvr"/></m:naryPr><m:sub>', '<m:e><m:r><m:t>i</m:t></m:r></m:e></m:nary>']],
    ['\\int_0^1 x', ['<m:chr m:val="∫"/><m:limLoc m:val="subSup"/>']],
    ['\\sqrt{x}', ['<m:rad><m:radPr><m:degHide m:val="1"/></m:radPr><m:deg/><m:e><m:r><m:t>x</m:t></m:r></m:e></m:rad>']],
    ['\\sqrt[3]{x}', ['<m:rad><m:deg><m:r><m:t>3</m:t></m:r></m:deg>']],
    ['\\hat{x}', ['<m:acc><m:accPr><m:chr m:val="\u0302"/></m:accPr>']],
    ['\\vec{v}', ['<m:chr m:val="\u20D7"/>']],
    ['\\overline{ab}', ['<m:bar><m:barPr><m:pos m:val="top"/></m:barPr>']],
    ['\\overbrace{ab}', ['<m:groupChr><m:groupChrPr><m:chr m:val="⏞"/><m:pos m:val="top"/>']],
    ['\\begin{gathered}a\\\\b\\end{gathered}', ['<m:eqArr><m:eqArrPr><m:baseJc m:val="center"/></m:eqArrPr><m:e><m:r><m:t>a</m:t></m:r></m:e><m:e>']],
    ['\\begin{pmatrix}1&2\\\\3\\end{pmatrix}', ['<m:d><m:dPr><m:begChr m:val="("/><m:endChr m:val=")"/></m:dPr>', '<m:count m:val="2"/>', '<m:mr><m:e><m:r><m:t>3</m:t></m:r></m:e><m:e/></m:mr>']],
    ['\\left(x\\right)', ['<m:d><m:dPr><m:begChr m:val="("/><m:endChr m:val=")"/></m:dPr><m:e><m:r><m:t>x</m:t></m:r></m:e></m:d>']],
    ['\\sin x', ['<m:func><m:fName><m:r><m:rPr><m:sty m:val="p"/></m:rPr><m:t>sin</m:t></m:r></m:fName><m:e><m:r><m:t>x</m:t></m:r></m:e></m:func>']],
    ['{}^{14}_{6}C', ['<m:sSubSup><m:e></m:e><m:sub>']],
    ['\\binom{n}{k}', ['<m:type m:val="noBar"/>']],
    ['\\boxed{x}', ['<m:borderBox><m:e>']],
    ['\\cancel{x}', ['<m:hideTop m:val="1"/>', '<m:strikeBLTR m:val="1"/>']],
    ['\\text{a b}', ['<m:rPr><m:sty m:val="p"/></m:rPr><m:t>a b</m:t>']],
    ['x^2', ['<m:sSup><m:e><m:r><m:t>x</m:t></m:r></m:e><m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSup>']],
  ])('%s', (tex, parts) => {
    const xml = omml(tex);
    expect(xml.startsWith('<m:oMathPara><m:oMath>')).toBe(true);
    for (const part of parts) expect(xml).toContain(part);
  });

  it('wraps inline formulas in m:oMath only and keeps outer spaces', () => {
    expect(omml('a', false)).toBe('<m:oMath><m:r><m:t>a</m:t></m:r></m:oMath>');
    expect(mathmlToOmml('<math><mtext> x </mtext></math>', false)).toContain('<m:t xml:space="preserve"> x </m:t>');
  });

  it('maps the private-use glyph of a stretchy arrow to the arrow its command meant', () => {
    const xml = mathmlToOmml('<math><mrow data-latex="\\ce{A &lt;=&gt; B}"><mo>\uE40A</mo></mrow></math>', false);
    expect(xml).toContain('<m:t>⇌</m:t>');
  });

  it('fails on elements it does not know, on foreign namespaces and on a table without rows', () => {
    expect(() => mathmlToOmml('<math><maction><mi>x</mi></maction></math>', true)).toThrow(UnsupportedMathError);
    expect(() => mathmlToOmml('<math xmlns="http://www.w3.org/1998/Math/MathML"><svg xmlns="http://www.w3.org/2000/svg"/></math>', true)).toThrow(UnsupportedMathError);
    expect(() => mathmlToOmml('<math><mtable></mtable></math>', true)).toThrow(UnsupportedMathError);
  });

  it('answers null for a formula that cannot be converted and caches by display kind, clearing above the limit', () => {
    expect(texToOmml('\\bad', true, () => '<math><maction/></math>')).toBeNull();
    let calls = 0;
    const engine = (tex: string, display: boolean) => { calls += 1; return texToMathml(tex, display); };
    texToOmml('y', true, engine);
    texToOmml('y', true, engine);
    texToOmml('y', false, engine);
    expect(calls).toBe(2);
    for (let i = 0; i <= OMML_CACHE_LIMIT + 1; i += 1) texToOmml(`z${i}`, false, () => '<math><mi>z</mi></math>');
    expect(ommlCacheSize()).toBeLessThan(10);
  });
});
