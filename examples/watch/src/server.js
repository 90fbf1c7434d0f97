const http = require("http");
const greeting = require("./greeting");
http.createServer((req, res) => res.end(greeting() + "\n")).listen(8080);
