// Small helpers of the loopback stand-ins that in-app tests start (<name>.server.mjs).

/** The request's whole body as text. */
export const readBody = (req) => new Promise((resolve) => {
  let body = '';
  req.on('data', (chunk) => (body += chunk));
  req.on('end', () => resolve(body));
});

/** Answers with a status and a JSON value. */
export const answerJson = (res, status, value) => {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(value));
};
