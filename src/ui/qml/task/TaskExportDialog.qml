import QtQuick
import QtQuick.Dialogs
import Orvane

// Where to save the task as Markdown: the save dialog proposes a name from
// the task's title; the file is written by the review, atomically.
FileDialog {
    id: dialog

    // The task screen's TaskReview; null where the screen has none.
    property TaskReview review: null

    title: "Экспорт в Markdown"
    fileMode: FileDialog.SaveFile
    defaultSuffix: "md"
    nameFilters: ["Markdown (*.md)", "Все файлы (*)"]
    selectedFile: review ? review.exportSuggestedUrl : ""
    onAccepted: {
        if (review)
            review.exportTo(selectedFile)
    }
}
