"""Tests of go_json: the texts of Go's JSON errors, byte for byte.

Every expected text in CASES is what a real API server answered for the same
dockerconfigjson payload (the part after `Invalid value: "<secret contents
redacted>": `; None where it accepted the Secret).
Run: python3 -I -S tools/testapiserver/go_json_test.py
"""

import base64
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import go_json  # noqa: E402
import resources  # noqa: E402
import statuses  # noqa: E402
from store import Store  # noqa: E402

TYPE_ERROR = "json: cannot unmarshal %s into Go value of type map[string]interface {}"
END = "unexpected end of JSON input"

CASES = [
    # true, false, null; at the end of input Go feeds a ' '
    (b"not json", "invalid character 'o' in literal null (expecting 'u')"),
    (b"nu", "invalid character ' ' in literal null (expecting 'l')"),
    (b"nulx", "invalid character 'x' in literal null (expecting 'l')"),
    (b"nulll", "invalid character 'l' after top-level value"),
    (b"tx", "invalid character 'x' in literal true (expecting 'r')"),
    (b"trx", "invalid character 'x' in literal true (expecting 'u')"),
    (b"tru", "invalid character ' ' in literal true (expecting 'e')"),
    (b"f", "invalid character ' ' in literal false (expecting 'a')"),
    (b"fax", "invalid character 'x' in literal false (expecting 'l')"),
    (b"falx", "invalid character 'x' in literal false (expecting 's')"),
    (b"fals", "invalid character ' ' in literal false (expecting 'e')"),
    (b"True", "invalid character 'T' looking for beginning of value"),
    # strings and escapes
    (b'"abc', END),
    (b'"', END),
    (b'"a\nb"', "invalid character '\\n' in string literal"),
    (b'"a\tb"', "invalid character '\\t' in string literal"),
    (b'"\x01"', "invalid character '\\x01' in string literal"),
    (b'"\x1f"', "invalid character '\\x1f' in string literal"),
    (b'"\\x"', "invalid character 'x' in string escape code"),
    (b'"\\', "invalid character ' ' in string escape code"),
    (b'"\\u', "invalid character ' ' in \\u hexadecimal character escape"),
    (b'"\\u12"', "invalid character '\"' in \\u hexadecimal character escape"),
    (b'"\\u12G4"', "invalid character 'G' in \\u hexadecimal character escape"),
    (b'"\\uD800"', TYPE_ERROR % "string"),
    (b'{"a":"\\ud83d\\ude00 \\/ \\b \\" \\\\"}', None),
    (b'"\xff"', TYPE_ERROR % "string"),
    (b'{"\xc3\xa9":"\xff\xfe"}', None),
    # numbers
    (b"-", "invalid character ' ' in numeric literal"),
    (b"-x", "invalid character 'x' in numeric literal"),
    (b"-Infinity", "invalid character 'I' in numeric literal"),
    (b"NaN", "invalid character 'N' looking for beginning of value"),
    (b".5", "invalid character '.' looking for beginning of value"),
    (b"+1", "invalid character '+' looking for beginning of value"),
    (b"01", "invalid character '1' after top-level value"),
    (b"1.", "invalid character ' ' after decimal point in numeric literal"),
    (b"1.e5", "invalid character 'e' after decimal point in numeric literal"),
    (b'{"a":1.}', "invalid character '}' after decimal point in numeric literal"),
    (b"1e", "invalid character ' ' in exponent of numeric literal"),
    (b"1e+", "invalid character ' ' in exponent of numeric literal"),
    (b"1e+x", "invalid character 'x' in exponent of numeric literal"),
    (b"1.5e-3", TYPE_ERROR % "number"),
    (b'{"a":-0.5E+10}', None),
    (b'{"a":1e999}', "json: cannot unmarshal number 1e999 into Go value of type float64"),
    (b'{"a":[1,-1e400]}', "json: cannot unmarshal number -1e400 into Go value of type float64"),
    (b'{"a":1e-999}', None),
    (b"1e999", TYPE_ERROR % "number"),
    # objects
    (b'{"a" 1}', "invalid character '1' after object key"),
    (b'{"a":1 "b":2}', "invalid character '\"' after object key:value pair"),
    (b'{"a":1]', "invalid character ']' after object key:value pair"),
    (b'{"a":1,}', "invalid character '}' looking for beginning of object key string"),
    (b"{a:1}", "invalid character 'a' looking for beginning of object key string"),
    (b"{'a':1}", "invalid character '\\'' looking for beginning of object key string"),
    (b'{"a":}', "invalid character '}' looking for beginning of value"),
    (b"{", END),
    (b'{"a"', END),
    (b'{"a":', END),
    (b'{"a":1', END),
    (b'{"a":1,', END),
    (b"{}", None),
    (b' {"auths":{}} \n', None),
    (b'{"auths":5}', None),
    (b'{"a":[[],{},"x",null,true]}', None),
    # arrays
    (b"[1 2]", "invalid character '2' after array element"),
    (b"[1}", "invalid character '}' after array element"),
    (b"[1,]", "invalid character ']' looking for beginning of value"),
    (b"[", END),
    (b"[1", END),
    (b"[1]", TYPE_ERROR % "array"),
    # the top level
    (b"", END),
    (b"\r\n\t ", END),
    (b'{"a":1}x', "invalid character 'x' after top-level value"),
    (b"{}{}", "invalid character '{' after top-level value"),
    (b"{} \n x", "invalid character 'x' after top-level value"),
    (b"null", None),
    (b'"str"', TYPE_ERROR % "string"),
    (b"true", TYPE_ERROR % "bool"),
    (b"5", TYPE_ERROR % "number"),
    (b"[" * 10001, "invalid character '[' exceeded max depth"),
    (b"[" * 10000, END),
    (b"[" * 10000 + b"]" * 10000, TYPE_ERROR % "array"),
    (b'{"a":' * 10000 + b"1" + b"}" * 10000, None),
    # how a byte is named: Go's escapes, and a byte above 0x7f as the Latin-1 character
    (b"\x00", "invalid character '\\x00' looking for beginning of value"),
    (b"\x07", "invalid character '\\a' looking for beginning of value"),
    (b"\x08", "invalid character '\\b' looking for beginning of value"),
    (b"\x0b", "invalid character '\\v' looking for beginning of value"),
    (b"\x0c", "invalid character '\\f' looking for beginning of value"),
    (b"\x7f", "invalid character '\\x7f' looking for beginning of value"),
    (b"\\", "invalid character '\\\\' looking for beginning of value"),
    (b"\x80", "invalid character '\\u0080' looking for beginning of value"),
    (b"\xa0", "invalid character '\\u00a0' looking for beginning of value"),
    (b"\xad", "invalid character '\\u00ad' looking for beginning of value"),
    (b"\xa1", "invalid character '\u00a1' looking for beginning of value"),
    (b"\xff", "invalid character '\u00ff' looking for beginning of value"),
    (b"\xc3\xa9", "invalid character '\u00c3' looking for beginning of value"),
    (b"\xef\xbb\xbf{}", "invalid character '\u00ef' looking for beginning of value"),
    (b'{"a":1}\xe2\x80\x8b', "invalid character '\u00e2' after top-level value"),
]


class GoJsonTest(unittest.TestCase):
    def test_errors_match_go(self):
        for payload, expected in CASES:
            with self.subTest(payload=payload[:40]):
                self.assertEqual(expected, go_json.map_unmarshal_error(payload))
                # The syntax check alone, as used for request bodies, and on text.
                syntax = None if expected is None or expected.startswith("json: ") else expected
                self.assertEqual(syntax, go_json.syntax_error(payload))
                if payload.isascii():
                    self.assertEqual(syntax, go_json.syntax_error(payload.decode("ascii")))


class StoreTest(unittest.TestCase):
    """The store answers with these texts."""

    def setUp(self):
        self.store = Store(resources.core_resources())
        self.store.reset(["default"])
        self.secrets = self.store.resources[("", "secrets")]

    def test_answers(self):
        def secret(payload):
            return json.dumps({"apiVersion": "v1", "kind": "Secret", "metadata": {"name": "x"},
                               "type": "kubernetes.io/dockerconfigjson",
                               "data": {".dockerconfigjson": base64.b64encode(payload).decode()}})
        cases = [
            (secret(b"tru").encode(), 422,
             'Secret "x" is invalid: data[.dockerconfigjson]: Invalid value: "<secret contents '
             "redacted>\": invalid character ' ' in literal true (expecting 'e')"),
            (secret(b"\xff").encode(), 422,
             'Secret "x" is invalid: data[.dockerconfigjson]: Invalid value: "<secret contents '
             "redacted>\": invalid character '\u00ff' looking for beginning of value"),
            (b'{"kind" "Secret"}', 400,
             'Secret in version "v1" cannot be handled as a Secret: invalid character \'"\' '
             "after object key"),
        ]
        for body, code, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(statuses.ApiError) as caught:
                    self.store.create(self.secrets, "default", body, "test")
                self.assertEqual((code, message), (caught.exception.code,
                                                   caught.exception.body["message"]))
        created = self.store.create(self.secrets, "default", secret(b'{"auths":{}}').encode(), "test")
        self.assertEqual("x", created["metadata"]["name"])


if __name__ == "__main__":
    unittest.main()
