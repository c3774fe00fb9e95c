"""A CardDAV client just big enough for the sync test, talking to 127.0.0.1 only.

    sync_carddav.py URL mkcol              make URL an address book
    sync_carddav.py URL all                every vCard of the address book, one after another
    sync_carddav.py URL find TEXT          the href of the one vCard holding TEXT
    sync_carddav.py URL get HREF           one vCard
    sync_carddav.py URL put HREF FILE      replace (or add) one vCard
"""
import sys
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

# The test server takes any password; no proxy is asked, whatever the environment says.
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))
AUTH = {"Authorization": "Basic dGVzdDp4"}  # test:x


def request(method, url, body=None, headers=None):
    host = urllib.parse.urlsplit(url).hostname
    if host != "127.0.0.1":
        raise SystemExit("refusing to talk to " + str(host))
    req = urllib.request.Request(url, data=body, method=method, headers={**AUTH, **(headers or {})})
    with OPENER.open(req, timeout=30) as resp:
        return resp.read()


def hrefs(url):
    body = request("PROPFIND", url, b'<?xml version="1.0"?><propfind xmlns="DAV:"><prop><getetag/></prop></propfind>',
                   {"Depth": "1", "Content-Type": "application/xml"})
    base = urllib.parse.urlsplit(url).path
    out = []
    for node in ET.fromstring(body).iter("{DAV:}href"):
        path = node.text
        if path.rstrip("/") != base.rstrip("/"):
            out.append(path)
    return out


def main():
    url, command = sys.argv[1], sys.argv[2]
    root = url.split("/test/")[0]
    if command == "mkcol":
        request("MKCOL", url, b'<?xml version="1.0" encoding="UTF-8"?>'
                b'<D:mkcol xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><D:set><D:prop>'
                b'<D:resourcetype><D:collection/><C:addressbook/></D:resourcetype></D:prop></D:set></D:mkcol>',
                {"Content-Type": "application/xml"})
    elif command == "all":
        for href in hrefs(url):
            sys.stdout.write(request("GET", root + href).decode("utf-8"))
    elif command == "find":
        found = [href for href in hrefs(url) if sys.argv[3] in request("GET", root + href).decode("utf-8")]
        if len(found) != 1:
            raise SystemExit("%d vCards hold %s" % (len(found), sys.argv[3]))
        print(found[0])
    elif command == "get":
        sys.stdout.write(request("GET", root + sys.argv[3]).decode("utf-8"))
    elif command == "put":
        with open(sys.argv[4], "rb") as f:
            request("PUT", root + sys.argv[3], f.read(), {"Content-Type": "text/vcard; charset=utf-8"})
    else:
        raise SystemExit("unknown command " + command)


main()
