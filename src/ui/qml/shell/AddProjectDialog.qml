import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Orvane

// Links a folder on this computer as a project: the backend creates the
// project, the home state stores and selects it, and the dialog closes.
AppDialog {
    id: dialog

    // The home state that receives the project.
    required property AppHome home

    // The project is linked; the dialog has closed.
    signal linked()

    maxWidth: 560
    topPadding: 8
    closePolicy: form.busy ? Popup.NoAutoClose : Popup.CloseOnEscape
    // The accessible name of the dialog; the header draws it.
    title: "Локальный проект"
    iconName: "folder_open"
    iconTileSize: 38
    iconTileRadius: 11
    iconSize: 22
    headerTopMargin: 22
    headerBottomMargin: 0

    function browse() {
        if (picker.native)
            picker.pick()
        else
            folderDialog.open()
    }

    // A picked folder fills the folder field; an empty title takes its name.
    function applyPickedFolder(path: string) {
        if (path.length === 0)
            return
        folderField.text = path
        if (titleField.text.trim().length === 0)
            titleField.text = form.folderBaseName(path)
    }

    ProjectLinkForm {
        id: form
        projects: dialog.home.projects
        onLinked: {
            dialog.close()
            dialog.linked()
        }
    }

    FolderPicker {
        id: picker
        onPicked: path => dialog.applyPickedFolder(path)
    }

    FolderDialog {
        id: folderDialog
        title: "Выберите папку проекта"
        onAccepted: dialog.applyPickedFolder(form.localPath(selectedFolder))
    }

    contentItem: ColumnLayout {
        spacing: 8

        FieldLabel {
            Layout.topMargin: 12
            text: "Название"
        }
        AppTextField {
            id: titleField
            Layout.fillWidth: true
            placeholderText: "Например, Интернет-магазин"
            Accessible.name: "Название"
            enabled: !form.busy
            onAccepted: form.create(titleField.text, folderField.text)
        }

        FieldLabel {
            Layout.topMargin: 8
            text: "Папка на компьютере"
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            AppTextField {
                id: folderField
                Layout.fillWidth: true
                placeholderText: "/home/user/projects/shop"
                Accessible.name: "Папка на компьютере"
                enabled: !form.busy
                onAccepted: form.create(titleField.text, folderField.text)
            }
            PrimaryButton {
                iconName: "folder_open"
                text: "Обзор"
                enabled: !form.busy && !picker.busy
                onClicked: dialog.browse()
            }
        }

        ErrorWidget {
            Layout.fillWidth: true
            Layout.topMargin: 8
            visible: form.error.length > 0
            message: form.error
        }
    }

    footer: RowLayout {
        spacing: 10
        Item {
            Layout.fillWidth: true
        }
        OutlineButton {
            Layout.bottomMargin: 22
            text: "Отмена"
            enabled: !form.busy
            onClicked: dialog.close()
        }
        PrimaryButton {
            Layout.rightMargin: 24
            Layout.bottomMargin: 22
            implicitWidth: 150
            text: "Подключить"
            busy: form.busy
            enabled: !form.busy
            onClicked: form.create(titleField.text, folderField.text)
        }
    }

    onOpened: titleField.forceActiveFocus()
}
