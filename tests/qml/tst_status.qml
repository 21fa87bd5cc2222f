import QtQuick
import QtTest
import Orvane

// The statuses reach QML as enum types of their own.
TestCase {
    name: "Status"

    function test_enum_values() {
        compare(TaskStatus.Discussion, 0)
        compare(TaskStatus.Failed, 5)
        compare(TaskStatus.Other, 6)
        compare(RunStatus.Canceled, 2)
        compare(EventKind.Error, 6)
    }
}
