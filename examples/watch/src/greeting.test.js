const assert = require("assert");
assert.strictEqual(require("./greeting")(), "hello");
