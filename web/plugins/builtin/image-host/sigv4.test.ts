import { describe, expect, it } from 'vitest';
import { encodeKeyPath, sha256Hex, signRequest } from './sigv4';

// The published example requests of the Signature Version 4 documentation and test suite.
const S3_EXAMPLE = {
  accessKeyId: 'AKIAIOSFODNN7EXAMPLE',
  secretAccessKey: 'wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY',
  region: 'us-east-1',
  service: 's3',
  date: new Date('2013-05-24T00:00:00Z'),
};
const EMPTY_SHA = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';

describe('Signature Version 4', () => {
  it.each<{ name: string; method: string; url: string; headers: Record<string, string>; payload: string; signature: string }>([
    {
      name: 'S3 GET object with a range',
      method: 'GET',
      url: 'https://examplebucket.s3.amazonaws.com/test.txt',
      headers: { range: 'bytes=0-9', 'x-amz-content-sha256': EMPTY_SHA },
      payload: '',
      signature: 'f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41',
    },
    {
      name: 'S3 PUT object (a key with "$")',
      method: 'PUT',
      url: `https://examplebucket.s3.amazonaws.com/${encodeKeyPath('test$file.text')}`,
      headers: {
        date: 'Fri, 24 May 2013 00:00:00 GMT',
        'x-amz-storage-class': 'REDUCED_REDUNDANCY',
        'x-amz-content-sha256': '44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072',
      },
      payload: 'Welcome to Amazon S3.',
      signature: '98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd',
    },
    {
      name: 'S3 GET bucket listing with a query',
      method: 'GET',
      url: 'https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J',
      headers: { 'x-amz-content-sha256': EMPTY_SHA },
      payload: '',
      signature: '34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7',
    },
  ])('$name', async ({ method, url, headers, payload, signature }) => {
    const payloadHash = await sha256Hex(payload);
    expect(payloadHash).toBe(headers['x-amz-content-sha256']);
    const signed = await signRequest({ ...S3_EXAMPLE, method, url, headers, payloadHash });
    expect(signed.signature).toBe(signature);
    expect(signed.headers.authorization).toContain('Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request');
    expect(signed.headers['x-amz-date']).toBe('20130524T000000Z');
  });

  it('signs the test suite request get-vanilla', async () => {
    const signed = await signRequest({
      method: 'GET',
      url: 'https://example.amazonaws.com/',
      payloadHash: await sha256Hex(''),
      accessKeyId: 'AKIDEXAMPLE',
      secretAccessKey: 'wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY',
      region: 'us-east-1',
      service: 'service',
      date: new Date('2015-08-30T12:36:00Z'),
    });
    expect(signed.headers.authorization).toBe(
      'AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, SignedHeaders=host;x-amz-date, Signature=5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31',
    );
  });

  it('sorts query parameters and encodes keys the way S3 expects', async () => {
    const signed = await signRequest({
      ...S3_EXAMPLE,
      method: 'GET',
      url: 'https://b.example.com/?prefix=a%20b&list-type=2&continuation-token=x%2By%3D',
      payloadHash: EMPTY_SHA,
    });
    expect(signed.canonicalRequest.split('\n')[2]).toBe('continuation-token=x%2By%3D&list-type=2&prefix=a%20b');
    expect(encodeKeyPath("images/2026 01/a(1)*!'.png")).toBe('images/2026%2001/a%281%29%2A%21%27.png');
  });
});
