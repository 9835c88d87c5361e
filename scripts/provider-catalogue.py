#!/usr/bin/env python3
"""Reads the catalogue tables of a markdown document and prints the built-in
AI provider catalogue as JSON (src/commands/providers/provider_catalogue.json):

    python3 scripts/provider-catalogue.py catalogue.md > src/commands/providers/provider_catalogue.json

The document holds one provider table (a header row starting with `#`, `id`,
`name`, `icon`) and, for each provider, a line `Provider "<id>" ...` followed by
its model table (a header row starting with `id`, `name`, `description`).
Providers keep the order of the provider table and models the order of their
table. The document describes public base URLs by their path only; the hosts
are the ones OpenClaw itself uses, kept in HOSTS below.
"""

import json
import re
import sys

DOCS_HOST = "https://docs.openclaw.ai"
HOSTS = {
    "anthropic": "https://api.anthropic.com",
    "openai": "https://api.openai.com",
    "google": "https://generativelanguage.googleapis.com",
    "moonshot": "https://api.moonshot.ai",
    "qwen": "https://dashscope-intl.aliyuncs.com",
    "deepseek": "https://api.deepseek.com",
    "zai": "https://api.z.ai",
    "minimax": "https://api.minimax.io",
    "xai": "https://api.x.ai",
    "mistral": "https://api.mistral.ai",
    "venice": "https://api.venice.ai",
    "openrouter": "https://openrouter.ai",
}
PROVIDER_KEYS = ["id", "name", "icon", "default_base_url", "api_type", "suggested_models",
                 "requires_api_key", "docs_url"]
MODEL_KEYS = ["id", "name", "description", "context_window", "max_tokens", "input", "reasoning",
              "managerTags", "recommended"]
QUOTED = re.compile(r'"([^"]*)"')


def fail(message):
    sys.exit(f"provider-catalogue: {message}")


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def tables(lines):
    """(index of the line before the table, header cells, body rows) per table."""
    at = 0
    while at < len(lines):
        if lines[at].startswith("|") and at + 1 < len(lines) and re.match(r"^\|[-| ]+\|$", lines[at + 1].strip()):
            start = at
            header = [cell.replace("`", "") for cell in cells(lines[at])]
            rows = []
            at += 2
            while at < len(lines) and lines[at].startswith("|"):
                rows.append(cells(lines[at]))
                at += 1
            yield start, header, rows
        else:
            at += 1


def one_quoted(cell):
    found = QUOTED.findall(cell)
    if len(found) != 1:
        fail(f"expected one quoted text in {cell!r}")
    return found[0]


def icon(cell):
    points = re.findall(r"U\+([0-9A-Fa-f]{4,6})", cell)
    if not points:
        fail(f"no code point in {cell!r}")
    return "".join(chr(int(point, 16)) for point in points)


def base_url(provider_id, cell):
    quoted = QUOTED.findall(cell)
    if re.search(r'"https?://', cell):
        return quoted[0]
    if provider_id not in HOSTS:
        fail(f"no host known for provider {provider_id!r}")
    path = re.search(r'path "([^"]+)"', cell)
    if path:
        return HOSTS[provider_id] + path.group(1)
    if "no path" not in cell:
        fail(f"neither a path nor 'no path' in {cell!r}")
    return HOSTS[provider_id]


def flag(cell):
    if cell not in ("true", "false"):
        fail(f"not a boolean: {cell!r}")
    return cell == "true"


def number(cell):
    return None if cell == "null" else int(cell)


def model(header, row):
    value = dict(zip(header, row))
    return {
        "id": one_quoted(value["id"]),
        "name": one_quoted(value["name"]),
        "description": one_quoted(value["description"]),
        "context_window": number(value["context_window"]),
        "max_tokens": number(value["max_tokens"]),
        "input": QUOTED.findall(value["input"]),
        "reasoning": flag(value["reasoning"]),
        "managerTags": QUOTED.findall(value["managerTags"]),
        "recommended": flag(value["recommended"]),
    }


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: provider-catalogue.py <markdown file>")
    with open(sys.argv[1], encoding="utf-8") as source:
        lines = source.read().splitlines()

    providers = []
    models = {}
    for start, header, rows in tables(lines):
        if header[:4] == ["#", "id", "name", "icon"]:
            for row in rows:
                value = dict(zip(header, row))
                provider_id = one_quoted(value["id"])
                providers.append({
                    "id": provider_id,
                    "name": one_quoted(value["name"]),
                    "icon": icon(value["icon"]),
                    "default_base_url": base_url(provider_id, value["default_base_url"]),
                    "api_type": one_quoted(value["api_type"]),
                    "suggested_models": [],
                    "requires_api_key": flag(value["requires_api_key"]),
                    "docs_url": DOCS_HOST + one_quoted(value["docs_url path"]),
                })
        elif header[:3] == ["id", "name", "description"]:
            title = next((line for line in reversed(lines[:start]) if line.startswith("Provider \"")), None)
            if title is None:
                fail(f"model table at line {start + 1} has no provider line above it")
            models[QUOTED.search(title).group(1)] = [model(header, row) for row in rows]

    if not providers:
        fail("no provider table found")
    for provider in providers:
        if provider["id"] not in models:
            fail(f"no model table for provider {provider['id']!r}")
        provider["suggested_models"] = models.pop(provider["id"])
    if models:
        fail(f"model tables for unknown providers: {sorted(models)}")

    for provider in providers:
        assert list(provider) == PROVIDER_KEYS
        assert all(list(m) == MODEL_KEYS for m in provider["suggested_models"])
    json.dump(providers, sys.stdout, ensure_ascii=False, indent=2)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
