// swift-tools-version:5.9
// A Swift program that calls the Lean function `add` of Hello.lean through the Swift package
// that `vorpa generate --swift_out=gen/swift` writes (see docs/swift-binding.md). SwiftPM
// names a package by its folder: this one's is not `swift`, which is the generated package's.
import PackageDescription

let package = Package(
    name: "HelloHost",
    platforms: [.macOS(.v12)],
    dependencies: [
        .package(path: "../gen/swift"),
    ],
    targets: [
        .executableTarget(
            name: "HelloHost",
            dependencies: [.product(name: "Hello", package: "swift")]
        ),
    ]
)
