// swift-tools-version:5.9
// Replays tests/conformance/calls.json through the Swift API of the conformance program's
// package. tests/bindings/swift/run places this package beside the generated one
// (../project/gen/swift) and the local distribution (../dist).
import PackageDescription

let package = Package(
    name: "Replay",
    platforms: [.macOS(.v12), .iOS(.v15)],
    dependencies: [
        .package(path: "../project/gen/swift"),
        .package(path: "../dist/vorpa-swift"),
    ],
    targets: [
        .testTarget(
            name: "ReplayTests",
            dependencies: [
                .product(name: "Conformance", package: "swift"),
                .product(name: "VorpaKit", package: "vorpa-swift"),
            ]
        ),
    ]
)
