#!/usr/bin/python3
# Checks a JSON document against a JSON Schema with Debian's python3-jsonschema: the schema itself
# first (against its own draft), then the document. Prints every error, one a line, and exits 1
# when there is one; 2 when a file cannot be read or parsed.
#
#   json_schema_check.py SCHEMA DOCUMENT
import json
import sys

import jsonschema


def main():
    if len(sys.argv) != 3:
        print("usage: json_schema_check.py SCHEMA DOCUMENT", file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], encoding="utf-8") as f:
            schema = json.load(f)
        with open(sys.argv[2], encoding="utf-8") as f:
            document = json.load(f)
    except (OSError, ValueError) as error:
        print(error)
        return 2
    validator = jsonschema.validators.validator_for(schema)
    validator.check_schema(schema)
    errors = sorted(validator(schema).iter_errors(document), key=lambda e: list(e.absolute_path))
    for error in errors:
        path = "/".join(str(part) for part in error.absolute_path)
        print(f"/{path}: {error.message}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
