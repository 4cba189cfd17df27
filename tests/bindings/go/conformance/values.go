// Package host replays the conformance table (tests/conformance/calls.json, its encoding in the
// README beside it) through the Go package that `vorpa generate --go_out` writes for
// tests/conformance/project, and checks what the binding does with bad input.
package host

import (
	"bytes"
	"encoding/json"
	"fmt"
	"math"
	"os"
	"slices"
	"strconv"
	"strings"
)

// A value of the table: a JSON object of one kind ({"nat": "1"}) or a constructor ({"ctor":
// ..., "fields": [...]}), as encoding/json reads it with exact numbers.
type value = any

// row is one call of the table.
type row struct {
	Call     string            `json:"call"`
	Apply    string            `json:"apply"`
	TypeArgs []string          `json:"type_args"`
	Args     []json.RawMessage `json:"args"`
	Asks     []json.RawMessage `json:"asks"`
	Result   json.RawMessage   `json:"result"`
	IOError  *string           `json:"io_error"`
	Error    json.RawMessage   `json:"error"`
	Refused  *string           `json:"refused"`
	Bind     string            `json:"bind"`
}

var rowKeys = []string{"call", "apply", "type_args", "args", "asks", "result", "io_error", "error",
	"refused", "bind"}

type table struct {
	Program string            `json:"program"`
	Calls   []json.RawMessage `json:"calls"`
}

func decodeJSON(text []byte, out any) error {
	d := json.NewDecoder(bytes.NewReader(text))
	d.UseNumber()
	d.DisallowUnknownFields()
	return d.Decode(out)
}

// readTable reads the table and refuses a row with a key it does not know or without exactly
// one outcome.
func readTable(path string) ([]row, error) {
	text, err := os.ReadFile(path)
	if err != nil {
		return nil, err
	}
	var t table
	if err := decodeJSON(text, &t); err != nil {
		return nil, fmt.Errorf("%s: %w", path, err)
	}
	rows := make([]row, len(t.Calls))
	for i, raw := range t.Calls {
		var keys map[string]json.RawMessage
		if err := json.Unmarshal(raw, &keys); err != nil {
			return nil, fmt.Errorf("row %d: %w", i+1, err)
		}
		outcomes := 0
		for key := range keys {
			if !slices.Contains(rowKeys, key) {
				return nil, fmt.Errorf("row %d: unknown key %q", i+1, key)
			}
			if key == "result" || key == "io_error" || key == "error" || key == "refused" {
				outcomes++
			}
		}
		if outcomes != 1 {
			return nil, fmt.Errorf("row %d: %d outcomes, not one", i+1, outcomes)
		}
		if err := decodeJSON(raw, &rows[i]); err != nil {
			return nil, fmt.Errorf("row %d: %w", i+1, err)
		}
	}
	return rows, nil
}

func parseValue(raw json.RawMessage) (value, error) {
	var v value
	err := decodeJSON(raw, &v)
	return v, err
}

// kindOf splits a table value into its kind and its content; a constructor's content is the
// whole object.
func kindOf(v value) (string, any, error) {
	object, ok := v.(map[string]any)
	if ok && len(object) == 2 && object["ctor"] != nil && object["fields"] != nil {
		return "ctor", object, nil
	}
	if !ok || len(object) != 1 {
		return "", nil, fmt.Errorf("%v is not a value of one kind", v)
	}
	for kind, content := range object {
		return kind, content, nil
	}
	panic("unreachable")
}

func of(kind string, content any) value {
	return map[string]any{kind: content}
}

func ctorValue(name string, fields ...value) value {
	return map[string]any{"ctor": name, "fields": fields}
}

// floatBits is the bit pattern of a float of either width, and the width.
func floatBits[T float32 | float64](x T) (uint64, int) {
	if f, ok := any(x).(float32); ok {
		return uint64(math.Float32bits(f)), 32
	}
	return math.Float64bits(float64(x)), 64
}

// floatText is the table's text of a float: Infinity, -Infinity, -0, a decimal, or NaN: and
// its bits in hex, so that a NaN's sign and payload are compared too.
func floatText[T float32 | float64](x T) string {
	bits, size := floatBits(x)
	f := float64(x)
	switch {
	case math.IsNaN(f):
		return fmt.Sprintf("NaN:%0*x", size/4, bits)
	case math.IsInf(f, 1):
		return "Infinity"
	case math.IsInf(f, -1):
		return "-Infinity"
	case f == 0 && math.Signbit(f):
		return "-0"
	}
	return strconv.FormatFloat(f, 'g', -1, size)
}

// parseFloat reads a float text; NaN: and a NaN's bits give that NaN, bit for bit.
func parseFloat[T float32 | float64](text string) (T, error) {
	var x T
	_, size := floatBits(x)
	switch text {
	case "NaN":
		return T(math.NaN()), nil
	case "Infinity":
		return T(math.Inf(1)), nil
	case "-Infinity":
		return T(math.Inf(-1)), nil
	}
	digits, ok := strings.CutPrefix(text, "NaN:")
	if !ok {
		f, err := strconv.ParseFloat(text, size)
		return T(f), err
	}
	bits, err := strconv.ParseUint(digits, 16, size)
	if err != nil || len(digits) != size/4 || digits != strings.ToLower(digits) {
		return 0, fmt.Errorf("%q is no NaN of %d bits", text, size)
	}
	switch p := any(&x).(type) {
	case *float32:
		*p = math.Float32frombits(uint32(bits))
	case *float64:
		*p = math.Float64frombits(bits)
	}
	if !math.IsNaN(float64(x)) {
		return 0, fmt.Errorf("%q is no NaN", text)
	}
	return x, nil
}

// sameFloat compares two float texts by their bits, but a plain NaN matches any NaN.
func sameFloat[T float32 | float64](a, b string) bool {
	x, errX := parseFloat[T](a)
	y, errY := parseFloat[T](b)
	if errX != nil || errY != nil {
		return false
	}
	if a == "NaN" || b == "NaN" {
		return math.IsNaN(float64(x)) && math.IsNaN(float64(y))
	}
	bitsX, _ := floatBits(x)
	bitsY, _ := floatBits(y)
	return bitsX == bitsY
}

// match compares an outcome with the table's value: floats by their bits (a plain NaN matches
// any NaN), opaque values and functions by their kind alone.
func match(actual, expected value, path string) error {
	kind, want, err := kindOf(expected)
	if err != nil {
		return fmt.Errorf("%s: %w", path, err)
	}
	gotKind, got, err := kindOf(actual)
	if err != nil {
		return fmt.Errorf("%s: %w", path, err)
	}
	if gotKind != kind {
		return fmt.Errorf("%s: a %s value, not %s", path, gotKind, kind)
	}
	switch kind {
	case "opaque", "function", "unit":
		return nil
	case "float", "float32":
		same := sameFloat[float64]
		if kind == "float32" {
			same = sameFloat[float32]
		}
		if !same(fmt.Sprint(got), fmt.Sprint(want)) {
			return fmt.Errorf("%s: %v, not %v", path, got, want)
		}
		return nil
	case "float_array":
		return matchItems(got, want, path, func(a, b value, p string) error {
			if !sameFloat[float64](fmt.Sprint(a), fmt.Sprint(b)) {
				return fmt.Errorf("%s: %v, not %v", p, a, b)
			}
			return nil
		})
	case "option":
		if want == nil || got == nil {
			if want != got {
				return fmt.Errorf("%s: %v, not %v", path, actual, expected)
			}
			return nil
		}
		return match(got, want, path+".some")
	case "ok", "err":
		return match(got, want, path+"."+kind)
	case "list", "array", "pair":
		return matchItems(got, want, path, match)
	case "ctor":
		g, w := got.(map[string]any), want.(map[string]any)
		if g["ctor"] != w["ctor"] {
			return fmt.Errorf("%s: %v, not %v", path, g["ctor"], w["ctor"])
		}
		return matchItems(g["fields"], w["fields"], path+"."+fmt.Sprint(w["ctor"]), match)
	}
	if fmt.Sprint(got) != fmt.Sprint(want) {
		return fmt.Errorf("%s: %s %v, not %v", path, kind, got, want)
	}
	return nil
}

func matchItems(got, want any, path string, each func(a, b value, path string) error) error {
	g, okG := got.([]value)
	w, okW := want.([]value)
	if !okG || !okW || len(g) != len(w) {
		return fmt.Errorf("%s: %v, not %v", path, got, want)
	}
	for i := range w {
		if err := each(g[i], w[i], fmt.Sprintf("%s[%d]", path, i)); err != nil {
			return err
		}
	}
	return nil
}
