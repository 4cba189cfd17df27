// swift-tools-version:5.9
// A Swift 6 host that installs a facility whose state nothing guards: the program calls a
// facility from any thread, so the compiler must refuse it. tests/bindings/swift/run places it
// beside the generated package (../project/gen/swift) and the local distribution (../dist),
// builds it and expects that diagnostic.
import PackageDescription

let package = Package(
    name: "UnguardedHost",
    platforms: [.macOS(.v12), .iOS(.v15)],
    dependencies: [
        .package(path: "../project/gen/swift"),
        .package(path: "../dist/vorpa-swift"),
    ],
    targets: [
        .executableTarget(
            name: "UnguardedHost",
            dependencies: [
                .product(name: "Conformance", package: "swift"),
                .product(name: "VorpaKit", package: "vorpa-swift"),
            ],
            swiftSettings: [.unsafeFlags(["-swift-version", "6"])]
        ),
    ]
)
