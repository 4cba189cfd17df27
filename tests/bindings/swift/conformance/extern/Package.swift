// swift-tools-version:5.9
// A host package of its own around the conformance program's targets, generated with
// `embed = "true"` into Sources/ and with the extern type Conformance.Point taken from the module
// Geo (Sources/Geo), on which the host's manifest makes the Swift target depend.
// tests/bindings/swift/run places it beside the local distribution (../dist).
import PackageDescription

let package = Package(
    name: "ExternHost",
    platforms: [.macOS(.v12), .iOS(.v15)],
    dependencies: [
        .package(path: "../dist/vorpa-swift"),
    ],
    targets: [
        .target(name: "Geo", dependencies: [.product(name: "VorpaKit", package: "vorpa-swift")]),
        .target(
            name: "ConformanceProgram",
            dependencies: [.product(name: "VorpaKit", package: "vorpa-swift")],
            cSettings: [.headerSearchPath("program")]
        ),
        .target(
            name: "Conformance",
            dependencies: ["ConformanceProgram", "Geo", .product(name: "VorpaKit", package: "vorpa-swift")]
        ),
        .executableTarget(name: "ExternHost", dependencies: ["Conformance", "Geo"]),
    ]
)
