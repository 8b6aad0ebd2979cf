#!/usr/bin/python3
"""Writes the C++ header of the drive core's voicing tables from resources/data/drive_voicing.json.

  voicing_header.py INPUT.json OUTPUT.h

Every number is written from its own text in the file, with the suffix its type needs, so the
compiler rounds the same decimal the file holds: a table keeps its bits whether it is read here or
by the training scripts. Scalars become constexpr values, lists nested std::arrays, strings
std::string_views, all in namespace DriveVoicing. The output is only rewritten when it changes, so
an unchanged file rebuilds nothing.
"""
import json
import os
import re
import sys

CPP_TYPES = {"float": "float", "double": "double", "int": "int", "string": "std::string_view"}
NUMBER = re.compile(r"-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?$")


def literal(value, kind, name):
    if kind == "string":
        if not isinstance(value, str) or not re.match(r"[A-Za-z0-9 _.-]*$", value):
            sys.exit("%s: %r is not a plain string" % (name, value))
        return '"%s"' % value
    if not isinstance(value, str) or not NUMBER.match(value):
        sys.exit("%s: %r is not a number" % (name, value))
    if kind == "int":
        if not re.match(r"-?[0-9]+$", value):
            sys.exit("%s: %s is not an integer" % (name, value))
        return value
    text = value if re.search(r"[.eE]", value) else value + ".0"
    return text + ("f" if kind == "float" else "")


def shape(value):
    """The dimensions of a rectangular nested list (empty for a scalar)."""
    if not isinstance(value, list):
        return []
    inner = [shape(v) for v in value]
    if not value or any(s != inner[0] for s in inner):
        return None
    return [len(value)] + inner[0]


def array_type(kind, dimensions):
    t = CPP_TYPES[kind]
    for n in reversed(dimensions):
        t = "std::array<%s, %d>" % (t, n)
    return t


def initialiser(value, kind, name):
    if isinstance(value, list):
        return "{{" + ", ".join(initialiser(v, kind, name) for v in value) + "}}"
    return literal(value, kind, name)


def comment(text, width=110):
    words, lines, line = text.split(), [], "//"
    for word in words:
        if len(line) + 1 + len(word) > width:
            lines.append(line)
            line = "//"
        line += " " + word
    lines.append(line)
    return "\n".join(lines)


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        data = json.load(f, parse_float=str, parse_int=str)

    out = ["// Written by cmake/voicing_header.py from resources/data/drive_voicing.json: edit that file, not this one.",
           "#pragma once", "", "#include <array>", "#include <cstddef>", "#include <string_view>", "", "namespace DriveVoicing", "{"]
    names = set()
    for table in data["tables"]:
        name, kind, value = table["name"], table["type"], table["value"]
        if kind not in CPP_TYPES:
            sys.exit("%s: unknown type %s" % (name, kind))
        if name in names or not re.match(r"[a-z][A-Za-z0-9]*$", name):
            sys.exit("%s: not a new lowerCamelCase name" % name)
        names.add(name)
        dimensions = shape(value)
        if dimensions is None:
            sys.exit("%s: the table is not rectangular" % name)
        unit = " (%s)" % table["unit"] if "unit" in table else ""
        out.append(comment("%s%s. Made by: %s." % (table["about"][0].upper() + table["about"][1:], unit,
                                                   table["madeBy"])))
        if dimensions:
            out.append("constexpr %s %s%s;" % (array_type(kind, dimensions), name, initialiser(value, kind, name)))
        else:
            out.append("constexpr %s %s = %s;" % (CPP_TYPES[kind], name, literal(value, kind, name)))
        out.append("")
    # Every table by name, so that a test can hold the compiled values to the file.
    out.append("// Every table above by name, its values in order (rows one after another).")
    out.append("struct TableView")
    out.append("{")
    out.append("    std::string_view name, type;")
    out.append("    const void* values;")
    out.append("    std::size_t count;")
    out.append("};")
    views = []
    for table in data["tables"]:
        name, dimensions = table["name"], shape(table["value"])
        count = 1
        for n in dimensions:
            count *= n
        first = name + "".join("[0]" for _ in dimensions)
        views.append('    {"%s", "%s", &%s, %d},' % (name, table["type"], first, count))
    out.append("constexpr std::array<TableView, %d> allTables{{" % len(views))
    out.extend(views)
    out.append("}};")
    out.append("} // namespace DriveVoicing")
    text = "\n".join(out) + "\n"

    try:
        with open(target, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
