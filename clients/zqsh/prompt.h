/*
 * Prompts: PROMPT1 (a new statement), PROMPT2 (a continued one) and
 * PROMPT3 (COPY data) with their "%" escapes expanded.
 */
#ifndef ZQ_ZQSH_PROMPT_H
#define ZQ_ZQSH_PROMPT_H

/* What the input so far leaves open, set by the lexer. */
enum PromptStatus {
    PROMPT_READY,
    PROMPT_CONTINUE,
    PROMPT_COMMENT,
    PROMPT_SINGLEQUOTE,
    PROMPT_DOUBLEQUOTE,
    PROMPT_DOLLARQUOTE,
    PROMPT_PAREN,
    PROMPT_COPY
};

/* The expanded prompt, in a static buffer of 256 characters. */
char *get_prompt(PromptStatus status);

#endif
