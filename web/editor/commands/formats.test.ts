import { describe, expect, it } from 'vitest';
import { hideAlwaysFacet } from '../live-preview/reveal';
import { applyHighlight, removeHighlight, toggleFormat } from './formats';
import { runOn } from './test-support';
import type { FormatName } from './format-runs';

describe('toggling an inline format', () => {
  it.each<[FormatName, string, string]>([
    ['strong', 'a wo‸rd b', 'a **wo‸rd** b'],
    ['strong', 'a **wo‸rd** b', 'a wo‸rd b'],
    ['strong', '**he«llo»**', '**he**«llo»'],
    ['strong', '**«he»llo**', '«he»**llo**'],
    ['strong', '**h«el»lo**', '**h**«el»**lo**'],
    ['strong', '«**word**»', '«word»'],
    ['strong', '**«word»**', '«word»'],
    ['strong', 'a« word »b', 'a **«word»** b'],
    ['strong', 'x ‸ y', 'x **‸** y'],
    ['emphasis', '«**word**»', '***«word»***'],
    ['code', 'call «f(x)» now', 'call `«f(x)»` now'],
    ['strike', 'a «b **c** d» e', 'a ~~«b **c** d»~~ e'],
    ['strong', 'a «b **c** d» e', 'a «b c d» e'],
    ['underline', 'a «b» c', 'a <u>«b»</u> c'],
    ['underline', 'a <u>«b»</u> c', 'a «b» c'],
    ['comment', '«note»', '<!-- «note» -->'],
    ['strong', '- «item»', '- **«item»**'],
    ['strong', '«- item»', '- **«item»**'],
    ['highlight', '«![a](b.png)»', '«![a](b.png)»'],
    ['strong', '[link](http://ex‸ample.com)', '[link](http://ex‸ample.com)'],
  ])('%s on %j gives %j', (format, before, after) => {
    expect(runOn(toggleFormat(format), before).text).toBe(after);
  });

  it('answers false when nothing changed and tags the change as a format input', () => {
    expect(runOn(toggleFormat('strong'), '«![a](b.png)»').handled).toBe(false);
    expect(runOn(toggleFormat('strong'), 'wo‸rd').userEvent).toBe('input.format');
  });

  it('with the wysiwyg layer moves out of a run at its edges and splits it in the middle', () => {
    const wysiwyg = [hideAlwaysFacet.of(true)];
    expect(runOn(toggleFormat('strong'), '**‸ab**', wysiwyg).text).toBe('‸**ab**');
    expect(runOn(toggleFormat('strong'), '**ab‸**', wysiwyg).text).toBe('**ab**‸');
    expect(runOn(toggleFormat('strong'), '**a‸b**', wysiwyg).text).toBe('**a**‸**b**');
    expect(runOn(toggleFormat('strong'), 'x **‸** y', wysiwyg).text).toBe('x ‸ y');
    expect(runOn(toggleFormat('strong'), '**a«b**cd»', wysiwyg).text).toBe('**a«bcd»**');
    expect(runOn(toggleFormat('strong'), '«ab**c»d**', wysiwyg).text).toBe('**«abc»d**');
  });
});

describe('highlight colours', () => {
  it('writes, replaces and removes the colour emoji', () => {
    expect(runOn(applyHighlight('red'), 'a «b» c').text).toBe('a ==🔴«b»== c');
    expect(runOn(applyHighlight('blue'), 'a ==🔴«b»== c').text).toBe('a ==🔵«b»== c');
    expect(runOn(applyHighlight(), 'a ==🔴«b»== c').text).toBe('a ==«b»== c');
    expect(runOn(removeHighlight, 'a ==🔴«b»== c').text).toBe('a «b» c');
  });
});
