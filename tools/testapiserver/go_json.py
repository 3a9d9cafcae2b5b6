"""The errors Go's encoding/json gives for bad input, worded exactly.

The real server checks a dockerconfigjson payload with json.Unmarshal into a
map[string]interface{} and puts the error text in its answer, and names the
syntax error of a request body that is not JSON. Go first runs its byte-level
scanner over the whole input (checkValid); the scanner below is a port of
that state machine, fed one byte at a time, with the same end-of-input trick:
a ' ' is fed, so `tru` fails on ' ' and `"\\` on a bad escape, while a number
ends cleanly.

Everything works on bytes, as Go does: a byte that is not ASCII is named as
the Latin-1 character of that value ('\\xc3' of "é" prints as 'Ã'), and
invalid UTF-8 inside a string is accepted.
"""

_MAX_DEPTH = 10000

# What a step returns; only the ones a caller acts on are told apart.
_CONTINUE, _BEGIN_LITERAL, _OTHER, _END, _ERROR = range(5)

_PARSE_KEY, _PARSE_VALUE, _PARSE_ARRAY = range(3)

_SPACE = frozenset(b" \t\r\n")
_DIGITS = frozenset(b"0123456789")
_HEX = frozenset(b"0123456789abcdefABCDEF")
_ESCAPES = frozenset(b'bfnrt\\/"')
_WORDS = {0x74: "true", 0x66: "false", 0x6E: "null"}
_NAMED = {0x07: "\\a", 0x08: "\\b", 0x0C: "\\f", 0x0A: "\\n", 0x0D: "\\r", 0x09: "\\t",
          0x0B: "\\v"}


def quote_char(c):
    """Go's quoteChar: a byte shown as a quoted character, as in its error texts."""
    if c == 0x27:
        return "'\\''"
    if c == 0x22:
        return "'\"'"
    if c == 0x5C:
        return "'\\\\'"
    if 0x20 <= c <= 0x7E or (0xA1 <= c <= 0xFF and c != 0xAD):
        return "'%s'" % chr(c)
    if c in _NAMED:
        return "'%s'" % _NAMED[c]
    if c < 0x20 or c == 0x7F:
        return "'\\x%02x'" % c
    return "'\\u%04x'" % c


class _Scanner:
    """Go's JSON scanner: step(c) for each byte, then eof()."""

    def __init__(self):
        self.step = self._begin_value
        self.end_top = False
        self.parse_state = []
        self.err = None
        self.word = None  # the literal being read: true, false or null
        self.seen = 0  # letters of it read, or hex digits of a \u escape still due

    def eof(self):
        if self.err is not None:
            return _ERROR
        if self.end_top:
            return _END
        self.step(0x20)
        if self.end_top:
            return _END
        if self.err is None:
            self.err = "unexpected end of JSON input"
        return _ERROR

    def _error(self, c, context):
        self.step = self._stopped
        self.err = "invalid character %s %s" % (quote_char(c), context)
        return _ERROR

    def _stopped(self, c):
        return _ERROR

    def _push(self, c, state):
        self.parse_state.append(state)
        if len(self.parse_state) <= _MAX_DEPTH:
            return _OTHER
        return self._error(c, "exceeded max depth")

    def _pop(self):
        self.parse_state.pop()
        if self.parse_state:
            self.step = self._end_value
        else:
            self.step = self._end_top_state
            self.end_top = True

    # -- values ---------------------------------------------------------------

    def _begin_value_or_empty(self, c):
        """After '['."""
        if c in _SPACE:
            return _OTHER
        if c == 0x5D:  # ]
            return self._end_value(c)
        return self._begin_value(c)

    def _begin_value(self, c):
        if c in _SPACE:
            return _OTHER
        if c == 0x7B:  # {
            self.step = self._begin_string_or_empty
            return self._push(c, _PARSE_KEY)
        if c == 0x5B:  # [
            self.step = self._begin_value_or_empty
            return self._push(c, _PARSE_ARRAY)
        if c in _WORDS:
            self.word, self.seen = _WORDS[c], 1
            self.step = self._in_word
            return _BEGIN_LITERAL
        if c == 0x22:
            self.step = self._in_string
            return _BEGIN_LITERAL
        if c == 0x2D:
            self.step = self._neg
            return _BEGIN_LITERAL
        if c == 0x30:
            self.step = self._zero
            return _BEGIN_LITERAL
        if 0x31 <= c <= 0x39:
            self.step = self._int
            return _BEGIN_LITERAL
        return self._error(c, "looking for beginning of value")

    def _begin_string_or_empty(self, c):
        """After '{'."""
        if c in _SPACE:
            return _OTHER
        if c == 0x7D:  # }
            self.parse_state[-1] = _PARSE_VALUE
            return self._end_value(c)
        return self._begin_string(c)

    def _begin_string(self, c):
        """After '{' or '{"key": value,', where a key must start."""
        if c in _SPACE:
            return _OTHER
        if c == 0x22:
            self.step = self._in_string
            return _BEGIN_LITERAL
        return self._error(c, "looking for beginning of object key string")

    def _end_value(self, c):
        """After a complete value, such as '{}', 'true' or '["x"'."""
        if not self.parse_state:
            self.step = self._end_top_state
            self.end_top = True
            return self._end_top_state(c)
        if c in _SPACE:
            self.step = self._end_value
            return _OTHER
        state = self.parse_state[-1]
        if state == _PARSE_KEY:
            if c == 0x3A:  # :
                self.parse_state[-1] = _PARSE_VALUE
                self.step = self._begin_value
                return _OTHER
            return self._error(c, "after object key")
        if state == _PARSE_VALUE:
            if c == 0x2C:  # ,
                self.parse_state[-1] = _PARSE_KEY
                self.step = self._begin_string
                return _OTHER
            if c == 0x7D:  # }
                self._pop()
                return _OTHER
            return self._error(c, "after object key:value pair")
        if c == 0x2C:
            self.step = self._begin_value
            return _OTHER
        if c == 0x5D:
            self._pop()
            return _OTHER
        return self._error(c, "after array element")

    def _end_top_state(self, c):
        """After the top-level value: only space may follow. The error is
        recorded now and reported on the next byte or at the end."""
        if c not in _SPACE:
            self._error(c, "after top-level value")
        return _END

    # -- strings ----------------------------------------------------------------

    def _in_string(self, c):
        if c == 0x22:
            self.step = self._end_value
            return _CONTINUE
        if c == 0x5C:
            self.step = self._in_string_escape
            return _CONTINUE
        if c < 0x20:
            return self._error(c, "in string literal")
        return _CONTINUE

    def _in_string_escape(self, c):
        """After '\\' in a string."""
        if c in _ESCAPES:
            self.step = self._in_string
            return _CONTINUE
        if c == 0x75:  # u
            self.seen = 4
            self.step = self._unicode_escape
            return _CONTINUE
        return self._error(c, "in string escape code")

    def _unicode_escape(self, c):
        """After '\\u' and some of its four hex digits."""
        if c in _HEX:
            self.seen -= 1
            if not self.seen:
                self.step = self._in_string
            return _CONTINUE
        return self._error(c, "in \\u hexadecimal character escape")

    # -- numbers ----------------------------------------------------------------

    def _neg(self, c):
        """After '-'."""
        if c == 0x30:
            self.step = self._zero
            return _CONTINUE
        if 0x31 <= c <= 0x39:
            self.step = self._int
            return _CONTINUE
        return self._error(c, "in numeric literal")

    def _int(self, c):
        """After a non-zero integer such as '1' or '100'."""
        if c in _DIGITS:
            return _CONTINUE
        return self._zero(c)

    def _zero(self, c):
        """After '0', or an integer that may go on with a fraction or exponent."""
        if c == 0x2E:  # .
            self.step = self._dot
            return _CONTINUE
        if c in (0x65, 0x45):  # e E
            self.step = self._exp
            return _CONTINUE
        return self._end_value(c)

    def _dot(self, c):
        """After the decimal point, as in '1.'."""
        if c in _DIGITS:
            self.step = self._fraction
            return _CONTINUE
        return self._error(c, "after decimal point in numeric literal")

    def _fraction(self, c):
        """After digits of the fraction, as in '3.14'."""
        if c in _DIGITS:
            return _CONTINUE
        if c in (0x65, 0x45):
            self.step = self._exp
            return _CONTINUE
        return self._end_value(c)

    def _exp(self, c):
        """After 'e', as in '314e'."""
        if c in (0x2B, 0x2D):  # + -
            self.step = self._exp_sign
            return _CONTINUE
        return self._exp_sign(c)

    def _exp_sign(self, c):
        """After 'e' and an optional sign, where a digit must come."""
        if c in _DIGITS:
            self.step = self._exp_digits
            return _CONTINUE
        return self._error(c, "in exponent of numeric literal")

    def _exp_digits(self, c):
        if c in _DIGITS:
            return _CONTINUE
        return self._end_value(c)

    # -- true, false, null --------------------------------------------------------

    def _in_word(self, c):
        """After the first letters of true, false or null."""
        expected = ord(self.word[self.seen])
        if c != expected:
            return self._error(c, "in literal %s (expecting %s)" % (
                self.word, quote_char(expected)))
        self.seen += 1
        if self.seen == len(self.word):
            self.step = self._end_value
        return _CONTINUE


def _scan(data):
    """Runs Go's checkValid over data; returns (error text or None, number literals)."""
    scanner = _Scanner()
    numbers = []
    number_start = None
    for i, c in enumerate(data):
        op = scanner.step(c)
        if number_start is not None and op != _CONTINUE:
            numbers.append(data[number_start:i])
            number_start = None
        if op == _ERROR:
            return scanner.err, numbers
        if op == _BEGIN_LITERAL and (c == 0x2D or c in _DIGITS):
            number_start = i
    if number_start is not None:
        numbers.append(data[number_start:])
    if scanner.eof() == _ERROR:
        return scanner.err, numbers
    return None, numbers


def _as_bytes(data):
    return data.encode("utf-8", errors="surrogatepass") if isinstance(data, str) else bytes(data)


def syntax_error(data):
    """None when Go accepts data (bytes or text) as JSON, else Go's error text."""
    return _scan(_as_bytes(data))[0]


def map_unmarshal_error(data):
    """The error of Go's json.Unmarshal of data into a map[string]interface{}, or None.

    Syntax comes first; then a top-level value that is not an object (null is
    fine); then the first number that does not fit a float64."""
    data = _as_bytes(data)
    problem, numbers = _scan(data)
    if problem:
        return problem
    first = data.lstrip(b" \t\r\n")[:1]
    kind = {b"{": None, b"n": None, b"[": "array", b'"': "string", b"t": "bool",
            b"f": "bool"}.get(first, "number")
    if kind:
        return "json: cannot unmarshal %s into Go value of type map[string]interface {}" % kind
    for literal in numbers:
        if abs(float(literal)) == float("inf"):
            return "json: cannot unmarshal number %s into Go value of type float64" % (
                literal.decode("ascii"))
    return None
