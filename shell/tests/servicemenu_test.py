#!/usr/bin/env python3
"""The service menu offers the same action as the application entry: same MimeType,
Actions and Exec, and it is a service menu (Type=Service)."""
import configparser
import sys


def read(path):
    p = configparser.ConfigParser(interpolation=None, strict=True)
    p.optionxform = str
    with open(path, encoding="utf-8") as f:
        p.read_file(f)
    return p


app, menu = read(sys.argv[1]), read(sys.argv[2])
a, m = app["Desktop Entry"], menu["Desktop Entry"]
errors = []
if m.get("Type") != "Service":
    errors.append("Type is not Service")
for key in ("MimeType", "Actions"):
    if a.get(key) != m.get(key):
        errors.append("%s differs: %r / %r" % (key, a.get(key), m.get(key)))
for action in filter(None, m["Actions"].split(";")):
    section = "Desktop Action " + action
    if section not in menu:
        errors.append("no section " + section)
        continue
    if menu[section].get("Exec") != a.get("Exec") or app[section].get("Exec") != a.get("Exec"):
        errors.append("Exec of %s differs" % action)
    if menu[section].get("Name") != a.get("Name"):
        errors.append("Name of %s differs" % action)
if not set(filter(None, a["MimeType"].split(";"))) >= {"image/jpeg", "image/tiff", "video/mpeg"}:
    errors.append("picture and video types missing")
print("\n".join(errors) or "ok")
sys.exit(1 if errors else 0)
