//go:build cgo

package vorpa

import (
	"encoding/json"
	"fmt"
)

// Assurance is a program's assurance document: what its Lean code claims and proves of each
// export, what it trusts, and what it assumes of the host's facilities.
type Assurance struct {
	// JSON is the document's text.
	JSON []byte
	// Document holds its fields (program, exports, facilities, claims, ...) as encoding/json
	// reads them.
	Document map[string]any
}

// ParseAssurance reads an assurance document.
func ParseAssurance(text []byte) (*Assurance, error) {
	var document map[string]any
	if err := json.Unmarshal(text, &document); err != nil {
		return nil, fmt.Errorf("an assurance document is a JSON object: %w", err)
	}
	if document == nil {
		return nil, fmt.Errorf("an assurance document is a JSON object, not null")
	}
	return &Assurance{JSON: text, Document: document}, nil
}
