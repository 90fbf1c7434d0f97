#!/usr/bin/env python3
"""Writes a realistic compose file with N services to standard output.

Deterministic: the same N always gives the same bytes. Services share anchored
blocks through merge keys, carry environment, labels, ports, volumes, networks,
depends_on and healthchecks, in the proportions of a large real project.
"""
import sys


def main():
    if len(sys.argv) != 2 or not sys.argv[1].isdigit():
        sys.exit("usage: gen_compose.py N")
    n = int(sys.argv[1])
    out = []
    w = out.append
    w("x-defaults: &defaults")
    w("  restart: unless-stopped")
    w("  logging: &logging")
    w("    driver: json-file")
    w("    options: {max-size: 10m, max-file: \"3\"}")
    w("  labels: &labels")
    w("    com.example.team: platform")
    w("    com.example.tier: backend")
    w("x-health: &health")
    w("  interval: 30s")
    w("  timeout: 5s")
    w("  retries: 3")
    w("  start_period: 10s")
    w("")
    w("services:")
    for i in range(n):
        name = f"svc{i:05d}"
        w(f"  {name}:")
        w("    <<: *defaults")
        w(f"    image: registry.example.com/team/{name}:1.{i % 17}.{i % 5}")
        w(f"    container_name: {name}")
        w(f"    command: [\"/bin/server\", \"--port\", \"{8000 + i % 1000}\", \"--name\", \"{name}\"]")
        w("    environment:")
        w(f"      SERVICE_NAME: {name}")
        w("      LOG_LEVEL: info")
        w(f"      DATABASE_URL: postgres://user:pass@db{i % 10}:5432/app{i % 10}")
        w(f"      CACHE_TTL: \"{60 * (i % 7 + 1)}\"")
        w("      FEATURE_FLAG: yes")
        w("    labels:")
        w("      <<: *labels")
        w(f"      com.example.service: {name}")
        w(f"      com.example.index: \"{i}\"")
        w("    ports:")
        w(f"      - \"{20000 + i}:{8000 + i % 1000}\"")
        if i % 3 == 0:
            w(f"      - \"127.0.0.1:{40000 + i}:9090/udp\"")
        w("    volumes:")
        w(f"      - data-{i % 50}:/var/lib/{name}")
        w(f"      - ./config/{name}.yml:/etc/{name}/config.yml:ro")
        w("    networks:")
        w("      - front")
        w("      - back" if i % 2 else "      - default")
        if i > 0:
            w("    depends_on:")
            w(f"      - svc{(i - 1):05d}")
            if i > 10:
                w(f"      - svc{(i // 2):05d}")
        w("    healthcheck:")
        w("      <<: *health")
        w(f"      test: [\"CMD-SHELL\", \"curl -fsS http://localhost:{8000 + i % 1000}/health || exit 1\"]")
        w(f"    mem_limit: {256 + 64 * (i % 4)}m")
    w("")
    w("volumes:")
    for v in range(min(n, 50)):
        w(f"  data-{v}: {{}}")
    w("networks:")
    w("  front: {}")
    w("  back: {internal: true}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
