#!/usr/bin/env python3
"""Serves the web build's folder over HTTP with the content types browsers insist on.

    web/serve.py [--dir build/web/site] [--host 127.0.0.1] [--port 8080] [--config FILE]

WebAssembly must come as application/wasm to be compiled while it downloads, and the manifest as
application/manifest+json. --port 0 takes any free port. The first line printed is the address
("serving http://127.0.0.1:8080/"), for scripts and tests to read. Files are sent with
"Cache-Control: no-cache" so that a reload after a rebuild gets the new build (the page's service
worker keeps its own offline copy). Only files inside the folder are served, and --config FILE
is served as /config.json (the deployment's settings, such as the ad network's key) in place of
the folder's own.
"""

import argparse
import functools
import http.server
import io
import json
import sys

TYPES = {
    ".wasm": "application/wasm",
    ".js": "text/javascript",
    ".data": "application/octet-stream",
    ".webmanifest": "application/manifest+json",
    ".json": "application/json",
    ".html": "text/html",
    ".png": "image/png",
}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}

    def send_head(self):
        config = self.server.config
        if config is not None and self.path.split("?", 1)[0] == "/config.json":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(config)))
            self.end_headers()
            return io.BytesIO(config)
        return super().send_head()

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        # A service worker at the site's root may control the whole site.
        self.send_header("Service-Worker-Allowed", "/")
        super().end_headers()

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        if self.server.verbose:
            super().log_message(format, *args)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", default="build/web/site", help="the folder to serve")
    parser.add_argument("--host", default="127.0.0.1", help="the address to listen on")
    parser.add_argument("--port", type=int, default=8080, help="the port (0: any free one)")
    parser.add_argument("--config", help="a JSON file to serve as /config.json instead of the folder's")
    parser.add_argument("--verbose", action="store_true", help="log every request")
    args = parser.parse_args(argv)

    config = None
    if args.config:
        try:
            with open(args.config, "rb") as f:
                config = f.read()
            json.loads(config)
        except (OSError, ValueError) as e:
            print(f"serve.py: {args.config} is no JSON file to serve as config.json: {e}", file=sys.stderr)
            return 1

    handler = functools.partial(Handler, directory=args.dir)
    try:
        server = http.server.ThreadingHTTPServer((args.host, args.port), handler)
    except OSError as e:
        print(f"serve.py: cannot listen on {args.host}:{args.port}: {e.strerror}", file=sys.stderr)
        return 1
    server.verbose = args.verbose
    server.config = config
    host, port = server.server_address[:2]
    print(f"serving http://{host}:{port}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
