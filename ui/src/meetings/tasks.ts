// What the meetings take from the task list and the reminders; the one place they are imported.
export { addMeetingTasks, updateTask, useTasks, type Task } from '../tasks/tasks';
export { eventWhenText } from '../calendar/reminders';
