import Foundation

/// A JSON value of the assurance document.
public enum VorpaJSON: Equatable, Sendable, Decodable {
    case null
    case bool(Bool)
    case number(Double)
    case string(String)
    case array([VorpaJSON])
    case object([String: VorpaJSON])

    public init(from decoder: Decoder) throws {
        let container = try decoder.singleValueContainer()
        if container.decodeNil() {
            self = .null
        } else if let value = try? container.decode(Bool.self) {
            self = .bool(value)
        } else if let value = try? container.decode(Double.self) {
            self = .number(value)
        } else if let value = try? container.decode(String.self) {
            self = .string(value)
        } else if let value = try? container.decode([VorpaJSON].self) {
            self = .array(value)
        } else {
            self = .object(try container.decode([String: VorpaJSON].self))
        }
    }

    /// The member `key` of an object; nil for a missing member or another kind of value.
    public subscript(key: String) -> VorpaJSON? {
        guard case .object(let members) = self else { return nil }
        return members[key]
    }
}

/// A program's assurance document: what its Lean code claims and proves of each export, what it
/// trusts, and what it assumes of the host's facilities. `text` is the JSON itself; the
/// members (`program`, `exports`, `facilities`, `claims`, ...) are its fields.
public struct VorpaAssurance: Sendable {
    public let text: String
    public let members: [String: VorpaJSON]

    public subscript(key: String) -> VorpaJSON? {
        members[key]
    }

    /// Reads the document from its JSON text.
    public static func decode(_ text: String) throws -> VorpaAssurance {
        let document = try JSONDecoder().decode(VorpaJSON.self, from: Data(text.utf8))
        guard case .object(let members) = document else {
            throw VorpaMalformed("an assurance document is a JSON object")
        }
        return VorpaAssurance(text: text, members: members)
    }
}
