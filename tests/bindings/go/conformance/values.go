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

// floatText is the table's text of a float: NaN, Infinity, -Infinity, -0 or a decimal.
func floatText(x float64, size int) string {
	switch {
	case math.IsNaN(x):
		return "NaN"
	case math.IsInf(x, 1):
		return "Infinity"
	case math.IsInf(x, -1):
		return "-Infinity"
	case x == 0 && math.Signbit(x):
		return "-0"
	}
	return strconv.FormatFloat(x, 'g', -1, size)
}

func parseFloat(text string, size int) (float64, error) {
	switch text {
	case "NaN":
		return math.NaN(), nil
	case "Infinity":
		return math.Inf(1), nil
	case "-Infinity":
		return math.Inf(-1), nil
	}
	return strconv.ParseFloat(text, size)
}

func sameFloat(a, b string, size int) bool {
	x, errX := parseFloat(a, size)
	y, errY := parseFloat(b, size)
	if errX != nil || errY != nil {
		return false
	}
	if math.IsNaN(x) || math.IsNaN(y) {
		return math.IsNaN(x) && math.IsNaN(y)
	}
	return math.Float64bits(x) == math.Float64bits(y)
}

// match compares an outcome with the table's value: floats by their bits (any NaN matches
// NaN), opaque values and functions by their kind alone.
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
		size := 64
		if kind == "float32" {
			size = 32
		}
		if !sameFloat(fmt.Sprint(got), fmt.Sprint(want), size) {
			return fmt.Errorf("%s: %v, not %v", path, got, want)
		}
		return nil
	case "float_array":
		return matchItems(got, want, path, func(a, b value, p string) error {
			if !sameFloat(fmt.Sprint(a), fmt.Sprint(b), 64) {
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
