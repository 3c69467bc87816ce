import { describe, expect, it } from 'vitest';
import { ommlToTex } from './omml-import';

const M = 'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"';
const math = (body: string) => new DOMParser().parseFromString(`<m:oMath ${M}>${body}</m:oMath>`, 'application/xml').documentElement;
const r = (text: string) => `<m:r><m:t>${text}</m:t></m:r>`;
const e = (body: string) => `<m:e>${body}</m:e>`;

describe('Office Math as Word writes it → TeX', () => {
  it.each([
    ['a fraction', `<m:f><m:num>${r('a')}</m:num><m:den>${r('b')}</m:den></m:f>`, '\\frac{a}{b}'],
    ['a sum with limits', `<m:nary><m:naryPr><m:chr m:val="∑"/></m:naryPr><m:sub>${r('i=1')}</m:sub><m:sup>${r('n')}</m:sup>${e(r('i'))}</m:nary>`, '\\sum_{i=1}^{n} i'],
    ['an integral (the default operator)', `<m:nary><m:sub>${r('0')}</m:sub><m:sup>${r('1')}</m:sup>${e(r('x'))}</m:nary>`, '\\int_{0}^{1} x'],
    ['brackets', `<m:d><m:dPr><m:begChr m:val="["/><m:endChr m:val="]"/></m:dPr>${e(r('x'))}</m:d>`, '\\left[x\\right]'],
    ['a function', `<m:func><m:fName>${r('sin')}</m:fName>${e(r('x'))}</m:func>`, '\\sin x'],
    ['an accent', `<m:acc><m:accPr><m:chr m:val="\u20d7"/></m:accPr>${e(r('v'))}</m:acc>`, '\\vec{v}'],
    ['a root with a degree', `<m:rad><m:deg>${r('3')}</m:deg>${e(r('x'))}</m:rad>`, '\\sqrt[3]{x}'],
    ['a square root', `<m:rad><m:radPr><m:degHide m:val="1"/></m:radPr><m:deg/>${e(r('x'))}</m:rad>`, '\\sqrt{x}'],
    ['scripts', `<m:sSubSup>${e(r('x'))}<m:sub>${r('i')}</m:sub><m:sup>${r('2')}</m:sup></m:sSubSup>`, 'x_{i}^{2}'],
    ['a limit', `<m:func><m:fName><m:limLow>${e(r('lim'))}<m:lim>${r('n→∞')}</m:lim></m:limLow></m:fName>${e(r('a'))}</m:func>`, '\\lim_{n\\to \\infty }a'],
    ['a matrix', `<m:m><m:mr>${e(r('1'))}${e(r('0'))}</m:mr><m:mr>${e(r('0'))}${e(r('1'))}</m:mr></m:m>`, '\\begin{matrix}1&0\\\\0&1\\end{matrix}'],
    ['symbols', r('a×b≤c'), 'a\\times b\\le c'],
  ])('%s', (_name, body, tex) => {
    expect(ommlToTex(math(body))).toBe(tex);
  });
});
